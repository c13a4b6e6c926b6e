/// <reference lib="webworker" />
import { FormatJob, runFormatJob } from './body-format';

addEventListener('message', (event: MessageEvent<FormatJob>) => {
  postMessage(runFormatJob(event.data));
});
