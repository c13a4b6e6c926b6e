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
      // `const { key: _key, ...rest } = record` is how a field is left out of a copy.
      '@typescript-eslint/no-unused-vars': ['error', { ignoreRestSiblings: true }],
    },
  },
  {
    files: ['**/*.html'],
    extends: [angular.configs.templateRecommended],
  },
  // The folders depend one way: core <- request <- response, and the pages that compose them.
  {
    files: ['src/app/core/**/*.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: into('request', 'response', 'shell', 'workspace', 'settings'),
              message: 'core/ is below every feature folder and imports none of them.',
            },
          ],
        },
      ],
    },
  },
  {
    files: ['src/app/request/**/*.ts'],
    rules: {
      // A warning until the request editor hands the dispatch a plain request record instead of importing response/.
      'no-restricted-imports': [
        'warn',
        { patterns: [{ regex: into('response'), message: 'request/ is below response/ and does not import it.' }] },
      ],
    },
  },
]);
