// The host's policy admits scripts, workers, styles and fonts from the page's own origin and
// blob: URLs, never data: URLs. The code editor's style sheet and its theme styles carry
// data: URLs (the icon font, the squiggle and colour-picker images); these helpers hand them
// over as blob: URLs or, for the font, as bytes.

const DATA_URL = /url\(\s*(?:"(data:[^"]*)"|'(data:[^']*)'|(data:[^)'"\s]*))\s*\)/g;
const CODICON_FONT_FACE = /@font-face\s*\{[^}]*font-family:\s*["']?codicon["']?[^}]*\}/;
const BASE64_PAYLOAD = /base64,([A-Za-z0-9+/=]+)/;

export function decodeBase64(text: string): ArrayBuffer {
  const bin = atob(text);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes.buffer;
}

/** The blob holding what a data: URL holds, with its media type. */
export function dataUrlToBlob(dataUrl: string): Blob {
  const comma = dataUrl.indexOf(',');
  const meta = dataUrl.slice('data:'.length, comma < 0 ? undefined : comma);
  const payload = comma < 0 ? '' : dataUrl.slice(comma + 1);
  const base64 = /;base64$/i.test(meta);
  const type = (base64 ? meta.slice(0, -';base64'.length) : meta).split(';')[0] || 'text/plain';
  if (base64) return new Blob([decodeBase64(payload)], { type });
  let text: string;
  try {
    text = decodeURIComponent(payload);
  } catch {
    text = payload;
  }
  return new Blob([text], { type });
}

/** Replaces every data: URL of a style text by a blob: URL; equal data share one blob. */
export function replaceDataUrls(css: string, cache: Map<string, string>, createUrl: (b: Blob) => string): string {
  return css.replace(DATA_URL, (_match, dq: string | undefined, sq: string | undefined, bare: string | undefined) => {
    const dataUrl = (dq ?? sq ?? bare)!;
    let url = cache.get(dataUrl);
    if (!url) {
      url = createUrl(dataUrlToBlob(dataUrl));
      cache.set(dataUrl, url);
    }
    return `url("${url}")`;
  });
}

export interface PreparedEditorStyles {
  /** The style sheet without the icon font and with blob: URLs only. */
  css: string;
  /** The icon font's bytes, when the sheet carried it. */
  iconFont: ArrayBuffer | null;
}

export function prepareEditorStyles(css: string, cache: Map<string, string>, createUrl: (b: Blob) => string): PreparedEditorStyles {
  let iconFont: ArrayBuffer | null = null;
  const face = CODICON_FONT_FACE.exec(css);
  if (face) {
    const payload = BASE64_PAYLOAD.exec(face[0]);
    if (payload) iconFont = decodeBase64(payload[1]);
    css = css.slice(0, face.index) + css.slice(face.index + face[0].length);
  }
  return { css: replaceDataUrls(css, cache, createUrl), iconFont };
}

/**
 * Keeps the editor's theme styles (written into style elements whenever the theme changes)
 * free of data: URLs. Mutation callbacks run before the next style pass, so the images are
 * never requested under their data: URLs.
 */
export function keepStylesFreeOfDataUrls(doc: Document, cache: Map<string, string>, createUrl: (b: Blob) => string): () => void {
  const rewrite = () => {
    for (const style of Array.from(doc.querySelectorAll('style'))) {
      const text = style.textContent ?? '';
      if (text.includes('data:')) {
        const next = replaceDataUrls(text, cache, createUrl);
        if (next !== text) style.textContent = next;
      }
    }
  };
  rewrite();
  const observer = new MutationObserver(rewrite);
  observer.observe(doc.head, { childList: true, subtree: true, characterData: true });
  return rewrite;
}
