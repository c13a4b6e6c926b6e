import { OVERSCAN_ROWS, UNMEASURED_VIEW_ROWS, rowWindow } from './virtual-rows';

describe('rowWindow', () => {
  it.each([
    ['at the top, the rows in view and the overscan below', 0, 200, 20, 1000, { first: 0, end: 10 + OVERSCAN_ROWS }],
    ['scrolled, the overscan on both sides', 2000, 200, 20, 1000, { first: 100 - OVERSCAN_ROWS, end: 110 + OVERSCAN_ROWS }],
    ['near the end, no row past the last', 19_900, 200, 20, 1000, { first: 995 - OVERSCAN_ROWS, end: 1000 }],
    ['a list shorter than the view, every row', 0, 200, 20, 3, { first: 0, end: 3 }],
    ['a view not laid out yet, a fixed number of rows', 0, 0, 20, 1000, { first: 0, end: UNMEASURED_VIEW_ROWS + OVERSCAN_ROWS }],
    ['an empty list, nothing', 500, 200, 20, 0, { first: 0, end: 0 }],
  ])('%s', (_name, top, height, row, count, window) => {
    expect(rowWindow(top, height, row, count)).toEqual(window);
  });
});
