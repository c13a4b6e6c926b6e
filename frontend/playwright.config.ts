import { defineConfig } from '@playwright/test';
import { availableParallelism } from 'node:os';
import type { ServiceOptions } from './e2e/fixtures';

// The production build, served on :4200 as the desktop host serves it (with its
// content security policy). The back-end service is started per test by the
// fixture in e2e/fixtures.ts, on a fresh data folder, so a test can also keep
// it down or start it late. Tests run side by side in workers, each worker with
// its service on a port of its own (see the fixture); the specs under the
// desktop host use the host's fixed port, one at a time.
//
// The time-outs only bound a hang: on a busy machine a page, its service and
// the browser each take seconds longer, and a test waits for the state it needs.
const fixedPort = /shell\/desktop\.spec\.ts$/;

export default defineConfig<object, ServiceOptions>({
  testDir: './e2e',
  fullyParallel: true,
  // Half the cores this process may run on (a pinned or limited machine has fewer than it holds).
  workers: Math.max(1, Math.floor(availableParallelism() / 2)),
  retries: 0,
  reporter: [['list']],
  timeout: 120_000,
  // A bound on a hang, not a pace: two busy cores take tens of seconds to format a large body.
  expect: { timeout: 60_000 },
  use: {
    actionTimeout: 60_000,
    navigationTimeout: 60_000,
    baseURL: 'http://localhost:4200',
    viewport: { width: 1280, height: 800 },
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    },
  },
  projects: [
    { name: 'chromium', testIgnore: [fixedPort, /\/webkit\//] },
    { name: 'desktop', testMatch: fixedPort, workers: 1, use: { servicePort: 5555 } },
  ],
  webServer: [
    {
      command: 'node e2e/serve-dist.mjs dist/quillon-frontend/browser 4200',
      url: 'http://localhost:4200/',
      reuseExistingServer: false,
      timeout: 120_000,
    },
  ],
});
