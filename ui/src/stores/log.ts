// The workspace log as the server sent it.
import { createSignal, type Accessor } from "solid-js";
import type { ServerMsg } from "../protocol/decodeServer";

const MAX_LINES = 6000;
const DROP_LINES = 1000;
// The server's own texts for an autosave's outcome, after the line's "[HH:MM:SS] ".
const AUTOSAVE_FAILED = "autosave failed: ";
const AUTOSAVED = "autosaved to ";
const STAMP = /^\[\d\d:\d\d:\d\d\] /;

export class LogStore {
  private readonly lines = createSignal<string[]>([]);
  readonly captureLog: Accessor<string[]> = this.lines[0];
  /** The first failed autosave since the last one that worked (or since the page opened), with its reason. */
  onAutosaveFailed?: (reason: string) => void;
  private autosaveFailing = false;

  append(lines: string[]): void {
    this.lines[1]((l) => {
      const next = [...l, ...lines];
      return next.length > MAX_LINES ? next.slice(DROP_LINES) : next;
    });
  }

  clear(): void {
    this.lines[1]([]);
  }

  /** Only live lines count: the history a joining tab gets tells of the past. */
  private watchAutosave(line: string): void {
    const text = line.replace(STAMP, "");
    if (text.startsWith(AUTOSAVED)) this.autosaveFailing = false;
    else if (text.startsWith(AUTOSAVE_FAILED) && !this.autosaveFailing) {
      this.autosaveFailing = true;
      this.onAutosaveFailed?.(text.slice(AUTOSAVE_FAILED.length));
    }
  }

  apply(m: ServerMsg): void {
    switch (m.type) {
      case "log":
        this.append([m.line]);
        this.watchAutosave(m.line);
        break;
      case "log_history":
        this.lines[1](m.lines.slice(-5000));
        break;
      case "error":
        this.append([`protocol error (${m.code}): ${m.message}`]);
        break;
      case "pattern_preview":
        if (m.logs.length) this.append(m.logs.map((l) => "[pattern] " + l));
        break;
    }
  }
}
