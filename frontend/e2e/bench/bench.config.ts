import { defineConfig } from '@playwright/test';
import { join } from 'node:path';
import base from '../../playwright.config';
import type { ServiceOptions } from '../fixtures';

// Benchmarks print figures and assert nothing about speed; `make test` never runs them:
//   npx playwright test --config e2e/bench/bench.config.ts
// QUILLON_DIST serves another build folder, QUILLON_PORT another port.
const frontend = join(__dirname, '..', '..');
const dist = process.env['QUILLON_DIST'] ?? 'dist/quillon-frontend/browser';
const port = Number(process.env['QUILLON_PORT'] ?? 4200);

export default defineConfig<object, ServiceOptions>({
  ...base,
  testDir: '.',
  testMatch: '*.bench.ts',
  timeout: 120_000,
  // One at a time, so the figures are not shared with other workers.
  workers: 1,
  projects: undefined,
  // The service on the port the page calls, so no call detours through a test route.
  use: { ...base.use, baseURL: `http://localhost:${port}`, servicePort: 5555 },
  webServer: [
    {
      command: `node e2e/serve-dist.mjs "${dist}" ${port}`,
      cwd: frontend,
      url: `http://localhost:${port}/`,
      reuseExistingServer: false,
      timeout: 30_000,
    },
  ],
});
