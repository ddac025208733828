// Where the suite finds the program and leaves what it produces.
import { mkdir } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const buildDir = process.env.PAGEWREN_BUILD_DIR ?? join(repoRoot, 'build');
export const programPath = process.env.PAGEWREN_BINARY ?? join(buildDir, 'bin', 'pagewren');
export const toolsDir = join(buildDir, 'e2e');
export const menuDescription = join(repoRoot, 'shell', 'src', 'document_menu', 'document-menu.generated.json');

export async function screenshotDir() {
  const dir = join(buildDir, 'e2e-screenshots');
  await mkdir(dir, { recursive: true });
  return dir;
}
