// @ts-check
const { defineConfig } = require('eslint/config');
const tseslint = require('typescript-eslint');
const angular = require('angular-eslint');

// An import that leaves the folder (../) and enters one of the named folders.
const into = (...folders) => `^(\\.\\./)+(${folders.join('|')})(/|$)`;

module.exports = defineConfig([
  { ignores: ['dist/', '.angular/', 'test-results/', 'playwright-report/', 'public/'] },
  {
    files: ['**/*.ts'],
    extends: [tseslint.configs.recommended, angular.configs.tsRecommended],
    processor: angular.processInlineTemplates,
    rules: {
      '@angular-eslint/directive-selector': ['error', { type: 'attribute', prefix: 'app', style: 'camelCase' }],
      '@angular-eslint/component-selector': ['error', { type: 'element', prefix: 'app', style: 'kebab-case' }],
      '@angular-eslint/prefer-on-push-component-change-detection': 'error',
      // `const { key: _key, ...rest } = record` is how a field is left out of a copy.
      '@typescript-eslint/no-unused-vars': ['error', { ignoreRestSiblings: true }],
    },
  },
  // A test's host component sets plain fields and runs change detection itself.
  {
    files: ['**/*.spec.ts'],
    rules: { '@angular-eslint/prefer-on-push-component-change-detection': 'off' },
  },
  // The page names the host's commands only through core/host-commands.ts, the file the host's
  // contract test reads; a name written elsewhere would escape that test.
  {
    files: ['src/**/*.ts'],
    ignores: ['src/app/core/host-commands.ts', '**/*.spec.ts'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: "CallExpression:matches([callee.name='invoke'], [callee.property.name='invoke'])[arguments.0.type=/Literal$/]",
          message: 'Name the host command by its constant in core/host-commands.ts.',
        },
        {
          selector: 'Literal[value=/^plugin:[\\w-]+\\|/]',
          message: 'Host commands are named in core/host-commands.ts only.',
        },
      ],
    },
  },
  {
    files: ['**/*.html'],
    extends: [angular.configs.templateRecommended],
  },
  // Imports run one way: core <- shared <- request <- response <- pages, with the
  // workspace above request and the settings above shared; the shell, on top, imports them all.
  ...Object.entries({
    core: ['shared', 'request', 'response', 'pages', 'shell', 'workspace', 'settings'],
    shared: ['request', 'response', 'pages', 'shell', 'workspace', 'settings'],
    request: ['response', 'pages', 'shell', 'workspace', 'settings'],
    response: ['pages', 'shell', 'workspace', 'settings'],
    workspace: ['response', 'pages', 'shell', 'settings'],
    settings: ['request', 'response', 'pages', 'shell', 'workspace'],
    pages: ['shell', 'workspace', 'settings'],
  }).map(([folder, above]) => ({
    files: [`src/app/${folder}/**/*.ts`],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ regex: into(...above), message: `${folder}/ is below ${above.join(', ')} and imports none of them.` }] },
      ],
    },
  })),
]);
