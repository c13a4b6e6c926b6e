import { defineConfig } from '@playwright/test';

// The desktop app itself (build/stage/quillon with its service and embedded front end),
// driven in its own engine through WebKit's WebDriver server. Run on a display of its
// own: scripts/test.sh starts it under Xvfb with a window manager. One test at a time,
// as the app's service takes its shipped port.
export default defineConfig({
  testDir: './e2e/webkit',
  workers: 1,
  retries: 0,
  reporter: [['list']],
  timeout: 90_000,
  expect: { timeout: 10_000 },
  outputDir: 'test-results/webkit',
});
