// The script manager's list and selection, and the details of the focused script (cached until
// the next operation).
import { batch, createMemo, createSignal, type Accessor } from "solid-js";
import { buildCatalogue, type CatalogueRow, type StateFilter, type Usage } from "./catalogue";
import type { CapKey, LibraryScript } from "./installed";
import type { Details, ManagerDeps, Sheet } from "./managerTypes";

export class ManagerSelection {
  readonly search = createSignal("");
  readonly stateFilter = createSignal<StateFilter>("all");
  readonly ticked = createSignal<CapKey[]>([]);
  readonly selection = createSignal<string[]>([]);
  readonly focused = createSignal<string | null>(null);
  readonly details = createSignal<Details | null>(null);
  readonly detailsError = createSignal<string | null>(null);
  readonly loading = createSignal(false);
  readonly changingAccess = createSignal(false);
  readonly notesOpen = createSignal(true);
  readonly usage = createSignal<Usage[]>([]);
  readonly busy = createSignal<string | null>(null);
  readonly message = createSignal<string | null>(null);
  readonly error = createSignal<string | null>(null);
  readonly importMenu = createSignal(false);
  readonly dropping = createSignal(false);
  readonly sheet = createSignal<Sheet | null>(null);
  protected cache = new Map<string, Details>();

  readonly library: Accessor<LibraryScript[]>;
  readonly rows: Accessor<CatalogueRow[]>;

  constructor(protected readonly deps: ManagerDeps) {
    this.library = deps.scripts;
    this.rows = createMemo(() => buildCatalogue(this.library(), deps.onlineScripts()));
  }

  /** Opening: the online list and the usage are asked for. */
  open(filter: StateFilter): void {
    this.stateFilter[1](filter);
    this.deps.askOnlineScripts(false);
    void this.fetchUsage();
  }

  async fetchUsage(): Promise<void> {
    this.usage[1](await this.deps.scriptUsage());
  }

  row(key: string | null): CatalogueRow | null {
    return key === null ? null : (this.rows().find((r) => r.key === key) ?? null);
  }

  selectedRows(): CatalogueRow[] {
    const sel = this.selection[0]();
    return this.rows().filter((r) => sel.includes(r.key));
  }

  /** Focuses a row and loads its details, from the cache when held. */
  focus(key: string | null): void {
    this.focused[1](key);
    this.detailsError[1](null);
    const r = this.row(key);
    if (!r) {
      this.details[1](null);
      return;
    }
    const held = this.cache.get(r.key);
    if (held) {
      this.details[1](held);
      this.loading[1](false);
      return;
    }
    this.details[1](null);
    this.loading[1](true);
    void this.deps.scriptDetails(r.fileName, r.fileName ? null : r.url).then((a) => {
      if (this.focused[0]() !== r.key) return;
      this.loading[1](false);
      const d = a.details;
      if (d) {
        this.cache.set(r.key, d);
        this.details[1](d);
      } else this.detailsError[1](a.error || "no details");
    });
  }

  /** Selects the given keys and focuses the first (nothing when empty). */
  select(keys: string[]): void {
    batch(() => {
      this.selection[1](keys);
      this.focus(keys[0] ?? null);
    });
  }
}
