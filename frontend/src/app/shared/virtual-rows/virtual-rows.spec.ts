import { OVERSCAN_ROWS, UNMEASURED_VIEW_ROWS, rowAt, rowTops, rowWindow, rowWindowAt } from './virtual-rows';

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

describe('rowWindowAt, rows of differing heights', () => {
  it('draws the same rows as rowWindow where every row is as high', () => {
    const tops = rowTops(new Array<number>(1000).fill(20));
    for (const [top, height] of [
      [0, 200],
      [2000, 200],
      [2010, 190],
      [19_900, 200],
      [0, 0],
    ]) {
      expect(rowWindowAt(top, height, tops)).toEqual(rowWindow(top, height, 20, 1000));
    }
  });

  // rows 0–9 are 28 px, row 10 is 13 px, rows 11 on are 24 px: row 10 spans 280–293, row 11 293–317
  const tops = rowTops([...new Array<number>(10).fill(28), 13, ...new Array<number>(200).fill(24)]);
  it.each([
    ['the first pixel of the divider', 280, 10],
    ['its last pixel', 292, 10],
    ['the row after it', 293, 11],
    ['above the list', -5, 0],
    ['past the end, the last row', 1e6, 210],
  ])('finds the row at %s', (_name, y, row) => {
    expect(rowAt(tops, y)).toBe(row);
  });

  it.each([
    ['scrolled to the divider, the rows it meets in view and the overscan', tops, 280, 48, { first: 0, end: 13 + OVERSCAN_ROWS }],
    ['scrolled past the divider', tops, 293 + 24 * 100, 240, { first: 111 - OVERSCAN_ROWS, end: 121 + OVERSCAN_ROWS }],
    ['an empty list, nothing', rowTops([]), 0, 200, { first: 0, end: 0 }],
  ])('%s', (_name, rows, top, height, window) => {
    expect(rowWindowAt(top, height, rows)).toEqual(window);
  });
});
