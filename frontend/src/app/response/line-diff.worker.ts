/// <reference lib="webworker" />
import { DiffJob, diffTable } from './line-diff';

addEventListener('message', (event: MessageEvent<DiffJob>) => {
  const { id, bodyA, bodyB } = event.data;
  const table = diffTable(bodyA, bodyB);
  // the line tables are handed over; the texts are copied once
  postMessage({ id, table }, [table.startsA.buffer, table.startsB.buffer, table.changed.buffer]);
});
