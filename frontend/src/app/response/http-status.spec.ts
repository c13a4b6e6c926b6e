import { HTTP_STATUS_TEXT, httpStatusText } from './http-status';

describe('httpStatusText', () => {
  it.each([
    [100, 'Continue'],
    [200, 'OK'],
    [204, 'No Content'],
    [404, 'Not Found'],
    [413, 'Payload Too Large'],
    [418, "I'm a Teapot"],
    [422, 'Unprocessable Entity'],
    [502, 'Bad Gateway'],
    [509, 'Bandwidth Limit Exceeded'],
    [530, 'Site Is Frozen'],
    [561, 'Unauthorized'],
  ])('%i reads %s', (status, text) => {
    expect(httpStatusText(status)).toBe(text);
  });

  it.each([306, 599, 0, 1, -5])('%i is not in the table and reads "HTTP %i"', (status) => {
    expect(httpStatusText(status)).toBe(`HTTP ${status}`);
  });

  it('holds 73 codes', () => {
    expect(HTTP_STATUS_TEXT.size).toBe(73);
  });
});
