// Brings a list back to its stored scroll offset as its content arrives,
// unless the user scrolls first.
export type Scrollable = { scrollTop: number; readonly scrollHeight: number; readonly clientHeight: number };

export class ScrollRestore {
  private remembered: number | null = null;
  private done: boolean;

  constructor(private readonly stored: number) {
    this.done = !(stored > 0);
  }

  get active(): boolean {
    return !this.done;
  }

  /** The list resized: scroll as far towards the stored offset as the content allows. */
  resized(el: Scrollable): void {
    if (this.done) return;
    const room = el.scrollHeight - el.clientHeight;
    if (room >= this.stored) {
      el.scrollTop = this.stored;
      this.done = true;
    } else if (room > 0) {
      el.scrollTop = room;
      this.remembered = el.scrollTop;
    }
  }

  /** A scroll event: one that is not ours ends the restoring. */
  scrolled(el: Scrollable): void {
    if (this.done || this.remembered === null) return;
    if (Math.abs(el.scrollTop - this.remembered) > 1) this.done = true;
  }
}
