// Notices a dead server: a throw-away socket every few seconds.
import { batch, createSignal } from "solid-js";
import { realSockets, realTimers, type SocketFactory, type Timers } from "../link/requests";

export type LivenessHooks = {
  /** Called from the fourth failure in a row; `firstSinceSuccess` is true once per outage. */
  onDown?: (firstSinceSuccess: boolean) => void;
  /** Asked once a failure counts: whether the address answers plain HTTP all the same (a server
   * that refuses this page's origin), which tells such a server from a dead one. */
  answersHttp?: () => Promise<boolean>;
};

// Whether the last probe of this window's watcher was answered: from the first failure on, what the
// tabs show of a server that holds its sockets open yet answers nothing cannot be trusted.
const [answering, setAnswering] = createSignal(true);
export const serverAnswering = answering;

export class LivenessWatcher {
  /** undefined until known; only false shows the server-down dialog. */
  readonly serverUp = createSignal<boolean | undefined>(undefined);
  /** A retry asked for by the user is under way. */
  readonly retrying = createSignal(false);
  /** While the server is down: something answers at its address but refuses the page's socket. */
  readonly refusesPage = createSignal(false);
  private failures = 0;
  private next: unknown = null;
  private probing = false;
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

  /** Probes at once instead of at the next turn (the user asked to try again). */
  retry(): void {
    if (this.stopped || this.retrying[0]()) return;
    this.retrying[1](true);
    // A probe on its way answers the retry as well.
    if (this.probing) return;
    if (this.next !== null) this.timers.clearTimeout(this.next);
    this.next = null;
    this.probe();
  }

  private probe(): void {
    if (this.stopped) return;
    this.probing = true;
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
    this.probing = false;
    this.retrying[1](false);
    setAnswering(opened);
    if (opened) {
      this.failures = 0;
      this.restartAsked = false;
      batch(() => {
        this.refusesPage[1](false);
        this.serverUp[1](true);
      });
      this.later(5000);
      return;
    }
    this.failures++;
    if (this.failures < 4) {
      this.later(700);
      return;
    }
    const ask = this.hooks.answersHttp;
    if (!ask) {
      this.down(false);
      return;
    }
    // The next probe waits for the answer, so answers never overtake one another.
    this.probing = true;
    void ask()
      .catch(() => false)
      .then((answers) => {
        this.probing = false;
        if (!this.stopped) this.down(answers);
      });
  }

  private down(answersHttp: boolean): void {
    batch(() => {
      this.refusesPage[1](answersHttp);
      this.serverUp[1](false);
    });
    const first = !this.restartAsked;
    this.restartAsked = true;
    this.hooks.onDown?.(first);
    // A retry asked while the address was being tried is answered by a probe now.
    if (this.retrying[0]()) this.probe();
    else this.later(3000);
  }

  private later(ms: number): void {
    this.next = this.timers.setTimeout(() => {
      this.next = null;
      this.probe();
    }, ms);
  }
}
