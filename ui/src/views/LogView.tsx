// The Log View: the workspace's journal, filtered by source and level,
// searched, following its end, and cleared on the server.
import { For, Show, createEffect, createMemo, createSignal, on } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { ConfirmDialog } from "../kit/ConfirmDialog";
import { FindBar } from "../kit/FindBar";
import { PickFilter } from "../kit/PickFilter";
import { LEVELS, lineLevel, lineShown, logHits, sourceOptions, wrapHit } from "./logModel";
import { createViewBase } from "./viewBase";

const strings = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

export function LogView(props: { ws: WorkspaceView }) {
  const ws = props.ws;
  const base = createViewBase(ws, "log");
  const lf = (base.stored.logFilter ?? {}) as Record<string, unknown>;
  const [sources, setSources] = createSignal(strings(lf.sources));
  const [levels, setLevels] = createSignal(strings(lf.levels));
  const [text, setText] = createSignal(
    typeof (base.stored.find as Record<string, unknown> | undefined)?.text === "string" ? String((base.stored.find as Record<string, unknown>).text) : "",
  );
  const [cur, setCur] = createSignal(0);
  const [asking, setAsking] = createSignal(false);
  const storeFilter = () => base.write({ logFilter: { sources: sources(), levels: levels() } });
  const all = () => ws.conn.log.logs();
  const shown = createMemo(() => all().filter((l) => lineShown(l, sources(), levels())));
  const hits = createMemo(() => logHits(shown(), text()));
  const hitSet = createMemo(() => new Set(hits()));
  let el!: HTMLDivElement;
  let atBottom = true;

  const centre = (pos: number) => {
    const line = el?.children[pos] as HTMLElement | undefined;
    if (line) el.scrollTop = Math.max(0, line.offsetTop - el.clientHeight / 2 + line.offsetHeight / 2);
  };
  createEffect(
    on(shown, () => {
      if (atBottom) queueMicrotask(() => el && (el.scrollTop = el.scrollHeight));
    }),
  );
  const step = (d: number) => {
    const n = hits().length;
    if (n === 0) return;
    const c = wrapHit(cur(), d, n);
    setCur(c);
    centre(hits()[c]);
  };
  return (
    <div class="pview logview-page">
      <FindBar
        value={text()}
        placeholder="Find in the log…"
        ordinal={cur() + 1}
        count={hits().length}
        onInput={(t) => {
          setText(t);
          base.write({ find: { text: t } });
          setCur(0);
          queueMicrotask(() => hits().length > 0 && centre(hits()[0]));
        }}
        onNext={() => step(1)}
        onPrev={() => step(-1)}
        trailing={
          <button
            class="find-nav log-clear"
            title="Clear the log, here and on the server. The server's log file keeps everything."
            onClick={() => setAsking(true)}
          >
            Clear
          </button>
        }
      >
        <PickFilter
          selected={sources()}
          options={sourceOptions(all()).map((s) => ({ value: s, label: s }))}
          allLabel="All sources"
          onChange={(v) => {
            setSources(v);
            storeFilter();
          }}
        />
        <PickFilter
          selected={levels()}
          options={LEVELS.map((l) => ({ value: l.value as string, label: l.label }))}
          allLabel="All levels"
          onChange={(v) => {
            setLevels(v);
            storeFilter();
          }}
        />
      </FindBar>
      <div
        class="logview"
        ref={el}
        onScroll={() => {
          atBottom = el.scrollTop + el.clientHeight >= el.scrollHeight - 4;
        }}
      >
        <For each={shown()}>
          {(line, i) => {
            const level = lineLevel(line);
            return (
              <div
                class="logline"
                classList={{
                  "logline-warn": level === "warn",
                  "logline-error": level === "error",
                  "logline-hit": hitSet().has(i()),
                  "logline-cur": hits()[cur()] === i(),
                }}
              >
                {line}
              </div>
            );
          }}
        </For>
      </div>
      <Show when={asking()}>
        <ConfirmDialog
          title="Clear the log"
          message="The journal is emptied on the server, so every window watching this workspace loses it too. The server's log file is untouched and still holds everything."
          confirmLabel="Clear"
          defaultConfirm
          onConfirm={() => {
            setAsking(false);
            ws.conn.log.clearLogs();
          }}
          onCancel={() => setAsking(false)}
        />
      </Show>
    </div>
  );
}
