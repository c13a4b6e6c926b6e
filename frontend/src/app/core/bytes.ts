// Bytes to and from the Base64 texts of the service's answers, data URLs and the host's file write.

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** The bytes a Base64 text holds; throws on a text that is not Base64. */
export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const BASE64_DATA_URL = /^data:([^,]*?);base64,/i;

/** The media type and bytes of a Base64 data URL, as the file reader writes them; null for any other text. */
export function parseDataUrl(text: string): { type: string; bytes: Uint8Array<ArrayBuffer> } | null {
  const match = BASE64_DATA_URL.exec(text);
  if (!match) return null;
  try {
    return { type: match[1], bytes: base64ToBytes(text.slice(match[0].length)) };
  } catch {
    return null;
  }
}

/** Common binary media types whose usual extension is not their subtype. */
const EXTENSIONS: Readonly<Record<string, string>> = {
  'application/octet-stream': 'bin',
  'application/gzip': 'gz',
  'application/x-gzip': 'gz',
  'application/x-bzip2': 'bz2',
  'application/x-7z-compressed': '7z',
  'application/x-tar': 'tar',
  'application/msword': 'doc',
  'application/vnd.ms-excel': 'xls',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document': 'docx',
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet': 'xlsx',
  'application/vnd.openxmlformats-officedocument.presentationml.presentation': 'pptx',
  'application/wasm': 'wasm',
  'audio/mpeg': 'mp3',
  'image/jpeg': 'jpg',
  'image/svg+xml': 'svg',
  'image/x-icon': 'ico',
  'image/vnd.microsoft.icon': 'ico',
  'video/quicktime': 'mov',
};

/**
 * The file extension a media type gives: the usual one of a common type, else its subtype when
 * that is a plain word (image/png, application/zip, application/pdf), else "bin".
 */
export function extensionOfMediaType(contentType: string): string {
  const type = contentType.split(';')[0].trim().toLowerCase();
  if (EXTENSIONS[type]) return EXTENSIONS[type];
  const subtype = type.split('/')[1]?.replace(/^x-/, '') ?? '';
  return /^[a-z0-9]{1,8}$/.test(subtype) ? subtype : 'bin';
}
