import { defineConfig } from '@playwright/test';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The real back-end service, started on a fresh data folder for each run.
const backend = join(__dirname, '..', 'build', 'stage', 'bin', 'Quillon.Api.exe');
const dataDir = mkdtempSync(join(tmpdir(), 'quillon-e2e-'));

const servers = [
  {
    command: 'npx http-server dist/quillon-frontend/browser -p 4200 -a localhost -c-1 -s',
    url: 'http://localhost:4200/',
    reuseExistingServer: false,
    timeout: 30_000,
  },
];
if (existsSync(backend)) {
  servers.push({
    command: `"${backend}" --port 5555 --data-dir "${dataDir}"`,
    url: 'http://localhost:5555/api/collections',
    reuseExistingServer: false,
    timeout: 30_000,
  });
}

export default defineConfig({
  testDir: './e2e',
  fullyParallel: false,
  workers: 1,
  retries: 0,
  reporter: [['list']],
  timeout: 30_000,
  use: {
    baseURL: 'http://localhost:4200',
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
  webServer: servers,
});
