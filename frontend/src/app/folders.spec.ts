// The unit tests run under Node, but the app's types know no Node modules: they are loaded untyped.
interface DirEntry {
  name: string;
  isDirectory(): boolean;
}
interface NodeFs {
  readFileSync(path: string, encoding: 'utf8'): string;
  readdirSync(path: string, options: { withFileTypes: true }): DirEntry[];
}
interface NodePath {
  join(...parts: string[]): string;
  relative(from: string, to: string): string;
  resolve(...parts: string[]): string;
}
const nodeModule = (name: string): Promise<unknown> => import(/* @vite-ignore */ `node:${name}`);

// Imports run one way: core <- shared <- request <- response <- the pages and the shell.
const FORBIDDEN: Record<string, string[]> = {
  core: ['shared', 'request', 'response', 'pages', 'shell'],
  shared: ['request', 'response', 'pages', 'shell'],
  request: ['response', 'pages', 'shell'],
  response: ['pages', 'shell'],
};

/** "file -> folder/" for each relative import of a file under `folder` that reaches a forbidden top folder. */
async function offendingImports(folder: string, forbidden: string[]): Promise<string[]> {
  const fs = (await nodeModule('fs')) as NodeFs;
  const path = (await nodeModule('path')) as NodePath;
  const { cwd } = (await nodeModule('process')) as { cwd(): string };
  const app = path.resolve(cwd(), 'src/app');
  const sources = (dir: string): string[] =>
    fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) return sources(full);
      return entry.name.endsWith('.ts') ? [full] : [];
    });
  return sources(path.join(app, folder)).flatMap((file) => {
    const text = fs.readFileSync(file, 'utf8');
    const specifiers = [...text.matchAll(/(?:from|import)\s*\(?\s*['"](\.{1,2}\/[^'"]+)['"]/g)].map((m) => m[1]);
    return specifiers
      .map((s) => path.relative(app, path.resolve(file, '..', s)).split('/')[0])
      .filter((target) => forbidden.includes(target))
      .map((target) => `${path.relative(app, file)} -> ${target}/`);
  });
}

describe('folder imports', () => {
  it.each(Object.entries(FORBIDDEN))('%s imports none of the folders that build on it', async (folder, forbidden) => {
    expect(await offendingImports(folder, forbidden)).toEqual([]);
  });
});
