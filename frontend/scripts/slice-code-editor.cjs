// Writes the code editor's main chunk as a generator that pauses between its top-level
// statements, so the page can evaluate it in slices of a few milliseconds instead of one
// task of several hundred (src/app/shared/code-editor/monaco-loader.ts drives it), and beside
// it manifest.json: the content-hashed names of this editor version's chunk and workers.
// Usage: node scripts/slice-code-editor.cjs   (run by `make frontend` before the build)
const { parse } = require('acorn');
const { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } = require('node:fs');
const { join } = require('node:path');

/** Source characters between two pauses: small enough for a slice far under a frame. */
const SLICE_CHARS = 16_000;

/**
 * The sliced form of one AMD module `define(id, ["exports"], function (exports) {…})`: a script
 * that stores under `self.__codeEditorSlices[id]` a generator taking the exports object.
 */
function sliceChunk(text, sliceChars = SLICE_CHARS) {
  const program = parse(text, { ecmaVersion: 'latest', sourceType: 'script' });
  // define("vs/editor.api-…", ["exports"], function (exports) { … })
  const call = program.body.length === 1 ? program.body[0].expression : null;
  const [id, deps, factory] = call?.type === 'CallExpression' && call.callee.name === 'define' ? call.arguments : [];
  if (id?.type !== 'Literal' || deps?.elements?.length !== 1 || deps.elements[0].value !== 'exports' || factory?.params.length !== 1)
    throw new Error('not the one-module define the slicer expects');

  // Each slice becomes a function of its own, compiled only when it runs: evaluated as one
  // function, compiling its body alone is a task of a hundred milliseconds and more. The
  // chunk's top-level names move to the generator's scope, so every slice still sees them.
  const names = new Set();
  const functions = [];
  const slices = [[]];
  let since = 0;
  let directive = '';
  const code = (node) => text.slice(node.start, node.end);
  const declared = (pattern) => {
    if (pattern.type === 'Identifier') names.add(pattern.name);
    else if (pattern.type === 'ObjectPattern') pattern.properties.forEach((p) => declared(p.type === 'RestElement' ? p.argument : p.value));
    else if (pattern.type === 'ArrayPattern') pattern.elements.forEach((e) => e && declared(e));
    else if (pattern.type === 'AssignmentPattern') declared(pattern.left);
    else if (pattern.type === 'RestElement') declared(pattern.argument);
    else throw new Error(`unexpected declaration ${pattern.type}`);
  };
  for (const statement of factory.body.body) {
    let part;
    if (statement.directive) {
      directive += code(statement) + ';';
      continue;
    } else if (statement.type === 'FunctionDeclaration') {
      functions.push(code(statement));
      continue;
    } else if (statement.type === 'VariableDeclaration') {
      statement.declarations.forEach((d) => declared(d.id));
      part = statement.declarations
        .filter((d) => d.init)
        .map((d) => {
          const init = d.init.type === 'SequenceExpression' ? `(${code(d.init)})` : code(d.init);
          return d.id.type === 'Identifier' ? `${d.id.name}=${init};` : `(${code(d.id)}=${init});`;
        })
        .join('');
    } else if (statement.type === 'ClassDeclaration') {
      names.add(statement.id.name);
      part = `${statement.id.name}=${code(statement)};`;
    } else {
      part = code(statement) + ';';
    }
    slices.at(-1).push(part);
    since += statement.end - statement.start;
    if (since >= sliceChars) {
      slices.push([]);
      since = 0;
    }
  }
  const param = code(factory.params[0]);
  let out = `(self.__codeEditorSlices ||= {})[${JSON.stringify(id.value)}] = function* (${param}) {${directive}\n`;
  if (names.size) out += `var ${[...names].join(',')};\n`;
  out += functions.join('\n') + '\n';
  slices.forEach((parts, i) => (out += `function __codeEditorSlice${i}(){${parts.join('\n')}}\n`));
  out += slices.map((_, i) => `__codeEditorSlice${i}();`).join('yield;\n');
  out += '\n};\n';
  return { id: id.value, script: out, slices: slices.length };
}

/** The one file of the folder whose name matches, or an error naming what is missing. */
function onlyFile(folder, pattern, what) {
  const names = readdirSync(folder).filter((file) => pattern.test(file));
  if (names.length !== 1) throw new Error(`expected one ${what} in ${folder}, found ${names.length}`);
  return names[0];
}

/**
 * Slices the main chunk of the editor's build folder (its min/vs) into the target folder, with the
 * manifest the loader reads; what an earlier version left there goes first.
 */
function sliceEditor(source, target) {
  const file = onlyFile(source, /^editor\.api-[\w-]+\.js$/, 'editor.api chunk');
  const { id, script, slices } = sliceChunk(readFileSync(join(source, file), 'utf8'));
  const assets = join(source, 'assets');
  const workers = {
    json: onlyFile(assets, /^json\.worker-[\w-]+\.js$/, 'JSON worker'),
    editor: onlyFile(assets, /^editor\.worker-[\w-]+\.js$/, 'editor worker'),
  };
  rmSync(target, { recursive: true, force: true });
  mkdirSync(target, { recursive: true });
  writeFileSync(join(target, file), script);
  const manifest = { chunk: { id, file }, workers };
  writeFileSync(join(target, 'manifest.json'), JSON.stringify(manifest, null, 2) + '\n');
  return { manifest, slices };
}

module.exports = { SLICE_CHARS, sliceChunk, sliceEditor };

if (require.main === module) {
  const frontend = join(__dirname, '..');
  const source = join(frontend, 'node_modules', 'monaco-editor', 'min', 'vs');
  const { manifest, slices } = sliceEditor(source, join(frontend, '.generated', 'code-editor-slices'));
  console.log(`${manifest.chunk.file}: ${slices} slices`);
}
