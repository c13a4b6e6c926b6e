import {
  INLINE_FORMAT_LIMIT,
  PRETTY_PRINT_LIMIT,
  RAW_AHEAD_CHARS,
  bodyDisplayPath,
  bodyLanguageOf,
  closesAtEnd,
  compactJson,
  compactXml,
  contentTypeOf,
  copyTextOf,
  formatBody,
  formatResponseSize,
  parseJsonBody,
  prettyXml,
  previewCell,
  previewRows,
  responseStatusClass,
  runFormatJob,
  FIRST_SCREEN_AHEAD_CHARS,
  answerMessages,
  firstScreenOf,
  prettyJson,
  resultMessage,
} from './body-format';
import { FIRST_SCREEN_LINES, firstLines } from '../shared/code-editor/text-feed';

describe('formatResponseSize', () => {
  it.each([
    [0, '0 B'],
    [undefined, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [10 * 1048576 + 524288, '10.5 MB'],
  ])('%s bytes read %s', (bytes, text) => {
    expect(formatResponseSize(bytes)).toBe(text);
  });
});

describe('responseStatusClass', () => {
  it.each([
    [0, 'error'],
    [undefined, 'error'],
    [101, '1xx'],
    [199, '1xx'],
    [200, '2xx'],
    [204, '2xx'],
    [302, '3xx'],
    [404, '4xx'],
    [499, '4xx'],
    [500, '5xx'],
    [561, '5xx'],
    [50, '2xx'],
    [-1, '2xx'],
  ])('%s gives %s', (code, cls) => {
    expect(responseStatusClass(code)).toBe(cls);
  });
});

describe('contentTypeOf', () => {
  it.each([
    [{ 'Content-Type': 'application/json' }, 'application/json'],
    [{ 'content-type': 'text/html', 'CONTENT-TYPE': 'text/plain' }, 'text/html'],
    [{ 'X-Other': 'a' }, ''],
    [undefined, ''],
  ])('%o gives %s', (headers, value) => {
    expect(contentTypeOf(headers)).toBe(value);
  });
});

describe('parseJsonBody and bodyLanguageOf', () => {
  it.each([
    ['', 'application/json', 'plaintext'],
    ['{"a":1}', 'text/plain', 'json'],
    ['42', '', 'json'],
    ['"text"', '', 'json'],
    ['null', '', 'json'],
    ['{"a":1}', 'application/xml', 'xml'],
    ['<a/>', 'image/svg+xml', 'xml'],
    ['not json', 'text/plain', 'plaintext'],
    ['{"cut": "bod', 'application/json', 'plaintext'],
  ])('%j served as %j is %s', (body, contentType, language) => {
    expect(bodyLanguageOf(body, contentType, parseJsonBody(body))).toBe(language);
  });

  it('keeps a JSON null distinct from a body that does not parse', () => {
    expect(parseJsonBody('null')).toEqual({ value: null });
    expect(parseJsonBody('nul')).toBeNull();
    expect(parseJsonBody('')).toBeNull();
  });
});

describe('compactJson', () => {
  it.each([
    [{ a: 1, b: [1, 2] }, '{\n"a":1,\n"b":[1,2]\n}'],
    [[{ x: 1 }, 'y', null], '[\n{"x":1},\n"y",\nnull\n]'],
    [[], '[]'],
    [{}, '{}'],
    ['text', '"text"'],
    [3.5, '3.5'],
    [null, 'null'],
  ])('%j', (value, text) => {
    expect(compactJson(value)).toBe(text);
  });

  it('writes an object of two members as four lines', () => {
    const lines = compactJson({ a: 1, b: { c: [true] } }).split('\n');
    expect(lines).toEqual(['{', '"a":1,', '"b":{"c":[true]}', '}']);
  });
});

describe('prettyXml', () => {
  it.each([
    ['<root><item>1</item><empty/></root>', '<root>\n  <item>1</item>\n  <empty/>\n</root>'],
    [
      '<?xml version="1.0"?><list><entry id="1"><name>a</name></entry></list>',
      '<?xml version="1.0"?>\n<list>\n  <entry id="1">\n    <name>a</name>\n  </entry>\n</list>',
    ],
    // a one-letter tag does not raise the depth
    ['<p><b>x</b></p>', '<p>\n<b>x</b>\n</p>'],
    // a closing tag at depth 0 stays at 0
    ['</a></b>', '</a>\n</b>'],
    ['  plain text  ', 'plain text'],
  ])('%j', (input, output) => {
    expect(prettyXml(input)).toBe(output);
  });

  it('keeps line breaks that were already in the body inside their piece', () => {
    expect(prettyXml('<root>\n<a>1</a></root>')).toBe('<root>\n<a>1</a>\n</root>');
  });
});

describe('closesAtEnd', () => {
  const pattern = /.+<\/\w[^>]*>$/;
  it.each([
    '<b>x</b>',
    '</b>',
    'x</b>',
    'text</b >',
    'a</b<c>',
    'a</b></c>',
    '\n</b>',
    'a\n</b>',
    '\u2028</a>',
    'a</>',
    'a</-b>',
    'a</b',
    '',
    '>',
    'a<b/>',
    'x</a\nb>',
    '<a>1</a> ',
    'a</1>',
  ])('agrees with the pattern on %j', (piece) => {
    expect(closesAtEnd(piece)).toBe(pattern.test(piece));
  });

  it('stays linear on a long piece without tags', () => {
    // the pattern itself takes hours on this
    expect(closesAtEnd('x'.repeat(2_000_000) + '>')).toBe(false);
    expect(prettyXml('<a>' + 'y'.repeat(2_000_000) + '</b')).toContain('yyy');
  });
});

describe('compactXml', () => {
  it('removes white space between tags only', () => {
    expect(compactXml('  <a>\n  <b> x y </b>\r\n\t</a>\n')).toBe('<a><b> x y </b></a>');
  });
});

describe('formatBody', () => {
  const json = '{"a":[1,2],"b":"x"}';
  it.each([
    ['', 'plaintext', true, ''],
    [json, 'json', true, '{\n  "a": [\n    1,\n    2\n  ],\n  "b": "x"\n}'],
    [json, 'json', false, '{\n"a":[1,2],\n"b":"x"\n}'],
    ['<r><item>1</item></r>', 'xml', false, '<r><item>1</item></r>'],
    ['<root> <item>1</item></root>', 'xml', false, '<root><item>1</item></root>'],
    ['<root><item>1</item></root>', 'xml', true, '<root>\n  <item>1</item>\n</root>'],
    ['just text', 'plaintext', true, 'just text'],
  ] as const)('%j as %s, pretty %s', (body, language, pretty, text) => {
    expect(formatBody(body, language, pretty, parseJsonBody(body))).toBe(text);
  });
});

describe('copyTextOf', () => {
  it('copies JSON pretty and anything else raw', () => {
    expect(copyTextOf('{"a":1}', parseJsonBody('{"a":1}'))).toBe('{\n  "a": 1\n}');
    expect(copyTextOf('<a> </a>', parseJsonBody('<a> </a>'))).toBe('<a> </a>');
  });
});

describe('table preview', () => {
  it('uses the keys of the first element and leaves missing cells empty', () => {
    const rows = previewRows(parseJsonBody('[{"a":1,"b":2},{"b":"x","c":3}]'));
    const keys = Object.keys(rows[0] as object);
    expect(keys).toEqual(['a', 'b']);
    expect(rows.map((row) => keys.map((k) => previewCell(row, k)))).toEqual([
      ['1', '2'],
      ['', 'x'],
    ]);
  });

  it.each(['[null, {"a":1}]', '[1,2]', '[]', '{"a":1}', 'nope'])('%s is not a table', (body) => {
    expect(previewRows(parseJsonBody(body))).toEqual([]);
  });

  it.each([
    [{ a: 'text' }, 'text'],
    [{ a: 0 }, '0'],
    [{ a: false }, 'false'],
    [{ a: null }, ''],
    [{}, ''],
    [{ a: { b: 1 } }, '[object Object]'],
    [{ a: [1, 2] }, '1,2'],
    [null, ''],
    [7, ''],
  ])('cell of %j', (row, text) => {
    expect(previewCell(row, 'a')).toBe(text);
  });
});

describe('bodyDisplayPath', () => {
  it.each([
    [0, 'inline'],
    [INLINE_FORMAT_LIMIT, 'inline'],
    [INLINE_FORMAT_LIMIT + 1, 'worker'],
    [PRETTY_PRINT_LIMIT * 2, 'worker'],
  ])('a body of %i characters is formatted %s', (length, path) => {
    expect(bodyDisplayPath(length)).toBe(path);
  });
});

describe('runFormatJob', () => {
  const job = (body: string, contentType: string, mode: 'pretty' | 'compact' | 'copy') => runFormatJob({ id: 7, body, contentType, mode });

  it.each([
    ['JSON, pretty', '{"a":[1]}', 'application/json', 'pretty', 'json', '{\n  "a": [\n    1\n  ]\n}'],
    ['JSON, compact', '{"a":[1],"b":2}', 'text/plain', 'compact', 'json', '{\n"a":[1],\n"b":2\n}'],
    ['JSON copied', '[1]', '', 'copy', 'json', '[\n  1\n]'],
    ['XML, pretty', '<ab><b>x</b></ab>', 'application/xml', 'pretty', 'xml', '<ab>\n  <b>x</b>\n</ab>'],
    ['JSON under an XML type, copied as JSON', '{"a":1}', 'text/xml', 'copy', 'xml', '{\n  "a": 1\n}'],
    ['text that is not JSON', '{oops', 'application/json', 'pretty', 'plaintext', '{oops'],
    ['an empty body', '', 'application/json', 'pretty', 'plaintext', ''],
  ])('%s', (_name, body, contentType, mode, language, text) => {
    expect(job(body, contentType, mode as 'pretty')).toEqual({ id: 7, language, text });
  });

  // Texts of 16 MB are parsed and written: a busy machine needs more than the default time.
  it('shows a JSON body past the pretty-print limit one item per line, and still copies it indented', () => {
    const long = 'x'.repeat(PRETTY_PRINT_LIMIT);
    const body = `[{"a":1},"${long}"]`;
    expect(job(body, 'application/json', 'pretty')).toEqual({ id: 7, language: 'json', text: `[\n{"a":1},\n"${long}"\n]` });
    expect(job(body, 'application/json', 'copy').text).toBe(`[\n  {\n    "a": 1\n  },\n  "${long}"\n]`);
  }, 60_000);
});

describe('the messages back from the worker', () => {
  it('carries a large text in one message, and no text that is the body', () => {
    const body = JSON.stringify(Array.from({ length: 60_000 }, (_, i) => ({ i, name: `item ${i} ü` })));
    const made = runFormatJob({ id: 4, body, contentType: 'application/json', mode: 'pretty' });
    expect(resultMessage(made, body)).toEqual({ id: 4, language: 'json', text: made.text });
    expect(resultMessage({ id: 5, language: 'plaintext', text: 'raw' }, 'raw')).toEqual({ id: 5, language: 'plaintext', same: true });
  });

  it('carries an answer with its body and its text in one message', () => {
    const answer = { statusCode: 200, headers: { 'Content-Type': 'application/json' }, body: '[1,{"a":"é"}]' };
    expect([...answerMessages(2, JSON.stringify(answer), 'compact')]).toEqual([
      { id: 2, language: 'json', head: { ...answer, body: '' }, body: answer.body, text: '[\n1,\n{"a":"é"}\n]' },
    ]);
    expect([...answerMessages(3, '{"statusCode":', 'pretty')]).toEqual([{ id: 3, language: 'plaintext', failed: expect.any(String) }]);
  });

  const largeBody = (tail = ']') =>
    '[' + Array.from({ length: Math.ceil(FIRST_SCREEN_AHEAD_CHARS / 30) }, (_, i) => `{"i":${i},"name":"item ${i}"}`).join(',') + tail;

  it('sends a large JSON body’s first screen ahead with the answer, then the whole text', () => {
    const body = largeBody();
    const answer = { statusCode: 200, headers: { 'content-type': 'application/json' }, body };
    const pretty = prettyJson(JSON.parse(body));
    expect([...answerMessages(4, JSON.stringify(answer), 'pretty')]).toEqual([
      { id: 4, language: 'json', first: firstLines(pretty, FIRST_SCREEN_LINES), head: { ...answer, body: '' }, body },
      { id: 4, language: 'json', text: pretty },
    ]);
  });

  it('sends no first screen, only the raw body, for a large body that proves no JSON past its first screen', () => {
    const body = largeBody(',]');
    const answer = { statusCode: 200, headers: {}, body };
    expect([...answerMessages(5, JSON.stringify(answer), 'pretty')]).toEqual([
      { id: 5, language: 'plaintext', same: true, head: { ...answer, body: '' }, body },
    ]);
  });

  describe('of a body large enough to go ahead raw', () => {
    const body = '[' + Array.from({ length: Math.ceil(RAW_AHEAD_CHARS / 28) }, (_, i) => `{"i":${i},"name":"item ${i}"}`).join(',') + ']';

    it('sends the answer with its raw body before parsing it, then the first screen and the whole text', () => {
      const answer = { statusCode: 200, headers: { 'content-type': 'application/json' }, body };
      const pretty = prettyJson(JSON.parse(body));
      expect([...answerMessages(7, JSON.stringify(answer), 'pretty')]).toEqual([
        { id: 7, language: 'plaintext', pending: true, head: { ...answer, body: '' }, body },
        { id: 7, language: 'json', first: firstLines(pretty, FIRST_SCREEN_LINES) },
        { id: 7, language: 'json', text: pretty },
      ]);
    });

    it('sends no first screen, and the body itself as its text, for one that proves no JSON past its first screen', () => {
      const broken = body.slice(0, -1) + ',]';
      const answer = { statusCode: 200, headers: {}, body: broken };
      expect([...answerMessages(8, JSON.stringify(answer), 'pretty')]).toEqual([
        { id: 8, language: 'plaintext', pending: true, head: { ...answer, body: '' }, body: broken },
        { id: 8, language: 'plaintext', same: true },
      ]);
    });

    it.each([
      ['a compact view', { statusCode: 200, headers: {}, body }, 'compact'],
      ['a body the service cut', { statusCode: 200, headers: {}, body, bodyTruncated: true }, 'pretty'],
      ['an XML type', { statusCode: 200, headers: { 'content-type': 'text/xml' }, body }, 'pretty'],
    ])('sends it in one message with the answer for %s', (_name, answer, mode) => {
      const messages = [...answerMessages(9, JSON.stringify(answer), mode as 'pretty')];
      expect(messages).toHaveLength(1);
      expect(messages[0]).toMatchObject({ head: { ...answer, body: '' }, body });
      expect(messages[0].pending).toBeUndefined();
    });
  });

  it.each([
    ['a compact view', largeBody(), 'application/json', 'compact'],
    ['an XML type', largeBody(), 'application/xml', 'pretty'],
    ['a body under the limit', '[' + '1,'.repeat(1000) + '1]', 'application/json', 'pretty'],
    ['a body past the pretty-print limit', '[' + '1,'.repeat(PRETTY_PRINT_LIMIT / 2) + '1]', 'application/json', 'pretty'],
    ['a body that ends within its first screen', JSON.stringify(['x'.repeat(FIRST_SCREEN_AHEAD_CHARS)]), 'application/json', 'pretty'],
    ['a body that is no JSON from the start', '<' + largeBody(), 'application/json', 'pretty'],
  ])('sends no first screen ahead for %s', (_name, body, contentType, mode) => {
    expect(firstScreenOf(body, contentType, mode as 'pretty')).toBeNull();
  });

  it('sends no first screen ahead for a body the service cut', () => {
    const answer = { statusCode: 200, headers: {}, body: largeBody(), bodyTruncated: true };
    expect([...answerMessages(6, JSON.stringify(answer), 'pretty')]).toHaveLength(1);
  });
});
