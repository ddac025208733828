import { defineConfig } from 'vitest/config';

export default defineConfig({
  // Relative URLs: the shell serves the page from its own scheme.
  base: './',
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    rollupOptions: {
      // The libraries' "use client" markers mean nothing in a page without server rendering.
      onwarn(warning, warn) {
        if (warning.code !== 'MODULE_LEVEL_DIRECTIVE') warn(warning);
      },
      output: {
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith('.woff2'))
            ? 'assets/woff2-dynamic-subset/[name]-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    include: ['test/**/*.test.{ts,tsx}'],
    environment: 'node',
  },
});
