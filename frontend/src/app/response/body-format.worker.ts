/// <reference lib="webworker" />
import { FormatJobPiece, answerMessage, resultMessage, runFormatJob } from './body-format';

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
  const body = pieces.join('');
  const message = answer
    ? answerMessage(id, new TextDecoder().decode(answer), mode)
    : resultMessage(runFormatJob({ id, body, contentType, mode }), body);
  postMessage(message);
});
