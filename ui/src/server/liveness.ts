// Notices a dead server: a throw-away socket every few seconds.
import { createSignal } from "solid-js";
import { realSockets, realTimers, type SocketFactory, type Timers } from "./requests";

export type LivenessHooks = {
  /** Called from the fourth failure in a row; `firstSinceSuccess` is true once per outage. */
  onDown?: (firstSinceSuccess: boolean) => void;
};

export class LivenessWatcher {
  /** undefined until known; only false shows the server-down dialog. */
  readonly serverUp = createSignal<boolean | undefined>(undefined);
  private failures = 0;
  private restartAsked = false;
  private stopped = false;

  constructor(
    private readonly url: string,
    private readonly hooks: LivenessHooks = {},
    private readonly sockets: SocketFactory = realSockets,
    private readonly timers: Timers = realTimers,
  ) {}

  start(): void {
    this.probe();
  }

  stop(): void {
    this.stopped = true;
  }

  private probe(): void {
    if (this.stopped) return;
    let opened = false;
    let ws;
    try {
      ws = this.sockets(this.url);
    } catch {
      this.closed(false);
      return;
    }
    const giveUp = this.timers.setTimeout(() => ws.close(), 2000);
    ws.onopen = () => {
      opened = true;
      ws.close();
    };
    ws.onerror = () => {};
    let done = false;
    ws.onclose = () => {
      if (done) return;
      done = true;
      this.timers.clearTimeout(giveUp);
      this.closed(opened);
    };
  }

  private closed(opened: boolean): void {
    if (opened) {
      this.failures = 0;
      this.restartAsked = false;
      this.serverUp[1](true);
      this.timers.setTimeout(() => this.probe(), 5000);
      return;
    }
    this.failures++;
    if (this.failures >= 4) {
      this.serverUp[1](false);
      const first = !this.restartAsked;
      this.restartAsked = true;
      this.hooks.onDown?.(first);
    }
    this.timers.setTimeout(() => this.probe(), this.failures < 4 ? 700 : 3000);
  }
}
