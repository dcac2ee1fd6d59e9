import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The page is served from the application's own scheme without network access,
// so every asset is referenced relative to index.html.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    mockReset: true,
    // Typing through user-event in jsdom takes seconds when the machine is shared with other
    // builds; the default of 5 s then cuts off tests that are merely slow, not stuck.
    testTimeout: 30_000,
  },
});
