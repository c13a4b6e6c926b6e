import { defineConfig } from 'vitest/config';

// A busy machine makes the first test of a file, which compiles its components,
// take seconds; the time-outs only bound a hang.
export default defineConfig({
  test: {
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
