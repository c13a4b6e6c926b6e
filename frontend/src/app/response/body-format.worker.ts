/// <reference lib="webworker" />
import { FormatJobPiece, answerMessages, resultMessage, runFormatJob } from './body-format';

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
    for (const message of answerMessages(id, new TextDecoder().decode(answer), mode)) postMessage(message);
    return;
  }
  const body = pieces.join('');
  postMessage(resultMessage(runFormatJob({ id, body, contentType, mode }), body));
});
