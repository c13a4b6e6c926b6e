import { defineConfig } from '@playwright/test';
import { readFileSync } from 'node:fs';

// WebKit's WebDriver server has no authentication and starts whatever a session names as
// its browser: it runs only in a network namespace with nothing but loopback, where no
// other user reaches it. scripts/test-webkit.sh makes one.
const interfaces = readFileSync('/proc/net/dev', 'utf8')
  .split('\n')
  .slice(2)
  .map((line) => line.split(':')[0].trim())
  .filter(Boolean);
if (interfaces.some((name) => name !== 'lo')) {
  throw new Error('The WebKit suite runs in a network namespace of its own: start it with scripts/test-webkit.sh.');
}

// The desktop app itself (build/stage/quillon with its service and embedded front end),
// driven in its own engine through WebKit's WebDriver server. Run on a display of its
// own: scripts/test-webkit.sh starts it under Xvfb with a window manager. One test at a time,
// as the app's service takes its shipped port.
export default defineConfig({
  testDir: './e2e/webkit',
  workers: 1,
  retries: 0,
  reporter: [['list']],
  timeout: 180_000,
  expect: { timeout: 30_000 },
  outputDir: 'test-results/webkit',
});
