// Serves the production build the way the desktop host's asset scheme does:
// unknown paths fall back to index.html, and every HTML page goes out with the
// host's content security policy, completed with the SHA-256 hashes of every
// script of the build and a fresh nonce for each nonce placeholder of the page.
//
//   node e2e/serve-dist.mjs [dist folder] [port]
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, relative, resolve, sep } from 'node:path';

const root = resolve(process.argv[2] ?? 'dist/quillon-frontend/browser');
const port = Number(process.argv[3] ?? 4200);

// The host's policy; its update endpoint is a build setting of the host.
const BASE_POLICY =
  "default-src 'self' blob:; connect-src 'self' http://localhost:5555 https://updates.quillon.invalid; " +
  "style-src 'self' 'unsafe-inline' blob:; script-src 'self'";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
  '.ttf': 'font/ttf',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.map': 'application/json',
};

/** Every file of the build, keyed as the host keys its asset table: "/" + relative path. */
function assetTable(dir) {
  const table = new Map();
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const path = join(d, name);
      if (statSync(path).isDirectory()) walk(path);
      else table.set('/' + relative(dir, path).split(sep).join('/'), readFileSync(path));
    }
  };
  walk(dir);
  return table;
}

const assets = assetTable(root);
const scriptHashes = [...assets]
  .filter(([key]) => key.endsWith('.js'))
  .map(([, bytes]) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`);

function resolveKey(pathname) {
  const path = pathname.replace(/^\//, '') || 'index.html';
  for (const candidate of [path, `${path}.html`, `${path}/index.html`, 'index.html']) {
    if (assets.has('/' + candidate)) return '/' + candidate;
  }
  return null;
}

/** Replaces the nonce placeholders and completes the policy for this one response. */
function completePage(html, policy = BASE_POLICY, hashes = scriptHashes) {
  const scriptNonces = [];
  const styleNonces = [];
  const fresh = (list) => () => {
    const nonce = randomBytes(16).toString('base64url');
    list.push(nonce);
    return nonce;
  };
  const page = html.replace(/__SCRIPT_NONCE__/g, fresh(scriptNonces)).replace(/__STYLE_NONCE__/g, fresh(styleNonces));
  const directives = policy.split('; ').map((directive) => {
    if (directive.startsWith('script-src')) {
      return [directive, ...scriptNonces.map((n) => `'nonce-${n}'`), ...hashes].join(' ');
    }
    if (directive.startsWith('style-src')) return [directive, ...styleNonces.map((n) => `'nonce-${n}'`)].join(' ');
    return directive;
  });
  return { page, policy: directives.join('; ') };
}

const server = createServer((req, res) => {
  const pathname = decodeURIComponent(new URL(req.url ?? '/', 'http://localhost').pathname);
  const key = resolveKey(pathname);
  if (!key) {
    res.writeHead(404).end();
    return;
  }
  const headers = { 'Content-Type': TYPES[extname(key)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' };
  let body = assets.get(key);
  if (key.endsWith('.html')) {
    const { page, policy } = completePage(body.toString('utf8'));
    body = Buffer.from(page, 'utf8');
    headers['Content-Security-Policy'] = policy;
  }
  res.writeHead(200, headers);
  res.end(req.method === 'HEAD' ? undefined : body);
});

server.listen(port, 'localhost', () => {
  console.log(`Serving ${root} on http://localhost:${port} under the host's policy`);
});
