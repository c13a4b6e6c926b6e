import { dataUrlToBlob, keepStylesFreeOfDataUrls, prepareEditorStyles, replaceDataUrls } from './monaco-csp';

function readBlob(blob: Blob): Promise<ArrayBuffer> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.readAsArrayBuffer(blob);
  });
}

function counter() {
  let n = 0;
  const blobs: Blob[] = [];
  return {
    blobs,
    create: (b: Blob) => {
      blobs.push(b);
      return `blob:test/${++n}`;
    },
  };
}

describe('data: URLs in style text', () => {
  it.each([
    ['double quotes', `a{background:url("data:image/svg+xml,%3Csvg%20x%3D'1'%2F%3E")}`],
    ['single quotes', `a{background:url('data:image/png;base64,AAAA')}`],
    ['no quotes', 'a{background:url(data:image/png;base64,AAAA) repeat}'],
  ])('are replaced by blob: URLs (%s)', (_name, css) => {
    const urls = counter();
    const out = replaceDataUrls(css, new Map(), urls.create);
    expect(out).not.toContain('data:');
    expect(out).toContain('url("blob:test/1")');
  });

  it('share one blob for equal data', () => {
    const urls = counter();
    const cache = new Map<string, string>();
    const css = 'a{b:url(data:image/png;base64,AAAA)} c{d:url(data:image/png;base64,AAAA)}';
    replaceDataUrls(css, cache, urls.create);
    replaceDataUrls(css, cache, urls.create);
    expect(urls.blobs.length).toBe(1);
  });

  it('keep the media type and decode the payload', async () => {
    const svg = dataUrlToBlob(`data:image/svg+xml,%3Csvg%2F%3E`);
    expect(svg.type).toBe('image/svg+xml');
    expect(new TextDecoder().decode(await readBlob(svg))).toBe('<svg/>');
    const png = dataUrlToBlob(`data:image/png;base64,${btoa('\u0001\u0002')}`);
    expect(png.type).toBe('image/png');
    expect(new Uint8Array(await readBlob(png))).toEqual(new Uint8Array([1, 2]));
  });
});

describe('prepareEditorStyles', () => {
  it('takes the icon font out as bytes and leaves the other rules', () => {
    const font = btoa('FONT');
    const css = `.x{color:red}@font-face{font-family:codicon;font-display:block;src:url(data:font/ttf;base64,${font}) format("truetype")}.y{background:url(data:image/png;base64,AAAA)}`;
    const urls = counter();
    const prepared = prepareEditorStyles(css, new Map(), urls.create);
    expect(new TextDecoder().decode(prepared.iconFont!)).toBe('FONT');
    expect(prepared.css).toBe('.x{color:red}.y{background:url("blob:test/1")}');
  });

  it('passes a sheet without the font through', () => {
    expect(prepareEditorStyles('.x{}', new Map(), counter().create)).toEqual({ css: '.x{}', iconFont: null });
  });
});

describe('keepStylesFreeOfDataUrls', () => {
  it('rewrites style elements as they are written', async () => {
    const style = document.createElement('style');
    style.className = 'monaco-colors';
    document.head.appendChild(style);
    keepStylesFreeOfDataUrls(document, new Map(), counter().create);
    style.textContent = '.squiggly-error{background:url("data:image/svg+xml,%3Csvg%2F%3E") repeat-x}';
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    expect(style.textContent).toBe('.squiggly-error{background:url("blob:test/1") repeat-x}');
    style.remove();
  });
});
