// The workspace log as the server sent it.
import { createSignal, type Accessor } from "solid-js";
import type { ServerMsg } from "../protocol/serverMessages";

const MAX_LINES = 6000;
const DROP_LINES = 1000;

export class LogStore {
  private readonly lines = createSignal<string[]>([]);
  readonly captureLog: Accessor<string[]> = this.lines[0];

  append(lines: string[]): void {
    this.lines[1]((l) => {
      const next = [...l, ...lines];
      return next.length > MAX_LINES ? next.slice(DROP_LINES) : next;
    });
  }

  clear(): void {
    this.lines[1]([]);
  }

  apply(m: ServerMsg): void {
    switch (m.type) {
      case "log":
        if (m.line !== null) this.append([m.line]);
        break;
      case "log_history":
        this.lines[1](m.lines);
        break;
      case "error":
        this.append([`protocol error (${m.code ?? "error"}): ${m.message}`]);
        break;
      case "pattern_preview":
        if (m.logs) this.append(m.logs.map((l) => "[pattern] " + l));
        break;
    }
  }
}
