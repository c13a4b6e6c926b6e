/// <reference lib="webworker" />
import { FormatJobPiece, FormatResultMessage, answerMessages, resultMessage, runFormatJob } from './body-format';
import { packTexts } from './text-wire';

/** Long texts go as bytes whose buffers are handed over, in pieces the page decodes one per task. */
function send(made: FormatResultMessage): void {
  const { message, transfer } = packTexts(made);
  postMessage(message, transfer);
}

/** The pieces of each body received so far, by job. */
const arriving = new Map<number, string[]>();

addEventListener('message', (event: MessageEvent<FormatJobPiece>) => {
  const { id, answer, contentType, mode, piece, last } = event.data;
  const pieces = arriving.get(id) ?? [];
  pieces.push(piece);
  if (!last) {
    arriving.set(id, pieces);
    return;
  }
  arriving.delete(id);
  if (answer) {
    for (const message of answerMessages(id, new TextDecoder().decode(answer), mode)) send(message);
    return;
  }
  const body = pieces.join('');
  send(resultMessage(runFormatJob({ id, body, contentType, mode }), body));
});
