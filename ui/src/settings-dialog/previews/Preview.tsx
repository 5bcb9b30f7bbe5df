// The preview of one setting in the help panel.
import { For, Match, Show, Switch, createSignal, type JSX } from "solid-js";
import type { StagedCopies } from "../staged";
import { ThemeDemo } from "./ThemeDemo";
import { SamplePicker } from "./SamplePicker";
import { PreviewCanvas } from "./PreviewCanvas";
import { createDemo, type Demo } from "./demo";
import { drawPicture, type Picture } from "./picture";
import { DEMO_SIGNALS, SPAN, clampView, easeOut, freeOverscroll, intervalAround, resistingOverscroll, type View } from "./demoSignals";
import { CURSOR_FIELDS, type WheelMod } from "../../settings/settings";
import { wheelAction, wheelModifier } from "../../settings/wheelAction";
import { RowDragPreview } from "./RowDragPreview";
import { DemoActions } from "./DemoActions";
import { previewDrag, type Pan } from "./previewDrag";

const [CLK, DATA, CS, MOSI] = DEMO_SIGNALS;
const pic = (p: Picture) => (ctx: CanvasRenderingContext2D, w: number, h: number, pal: Parameters<typeof drawPicture>[4]) => drawPicture(ctx, w, h, p, pal);
const spanView = (first: number, samples: number, w: number, labels = 0): View => ({ first, spp: samples / Math.max(1, w - labels) });

export function Preview(p: { id: string; staged: StagedCopies }): JSX.Element {
  const s = p.staged;
  return (
    <div class="settings-preview" data-preview={p.id}>
      <Switch>
        <Match when={p.id === "appearance.theme"}>
          <ThemeDemo theme={s.theme.get()} onPick={s.theme.set} />
        </Match>
        <Match when={p.id === "appearance.cursorReadout"}>
          <ReadoutChip staged={s} />
        </Match>
        <Match when={p.id === "appearance.filled"}>
          <SamplePicker
            value={s.filledWaveform.get()}
            height={52}
            onPick={s.filledWaveform.set}
            samples={[false, true].map((filled) => ({
              label: filled ? "Filled" : "Lines only",
              value: filled,
              draw: (ctx, w, h, pal) =>
                drawPicture(ctx, w, h, { channels: [CLK, DATA], view: spanView(0, SPAN, w, 34), rowHeight: 26, labels: 34, filled }, pal),
            }))}
          />
        </Match>
        <Match when={p.id === "navigation.miniview"}>
          <MiniviewPreview staged={s} />
        </Match>
        <Match when={p.id === "appearance.hover"}>
          <SamplePicker
            value={s.hoverDurations.get()}
            height={68}
            onPick={s.hoverDurations.set}
            samples={(
              [
                ["off", "Off", []],
                ["hovered", "Hovered interval", [0]],
                ["next", "Hovered interval + next", [0, 1]],
                ["both", "Hovered interval + both neighbours", [-1, 0, 1]],
              ] as const
            ).map(([value, label, ks]) => ({
              label,
              value,
              draw: (ctx, w, h, pal) =>
                drawPicture(
                  ctx,
                  w,
                  h,
                  {
                    channels: [CLK, DATA],
                    view: spanView(6200, 3200, w, 42),
                    rowHeight: 26,
                    labels: 42,
                    ruler: true,
                    marks: [7800],
                    spans: ks.flatMap((k) => {
                      const iv = intervalAround(CLK, 7800, k);
                      return iv ? [{ row: 0, from: iv[0], to: iv[1] }] : [];
                    }),
                  },
                  pal,
                ),
            }))}
          />
        </Match>
        <Match when={p.id === "navigation.dblclick"}>
          <DblClickPreview staged={s} />
        </Match>
        <Match when={p.id === "navigation.jump"}>
          <JumpPreview staged={s} />
        </Match>
        <Match when={p.id === "navigation.rubber"}>
          <RubberPreview staged={s} />
        </Match>
        <Match when={p.id === "navigation.rowdrag"}>
          <RowDragPreview staged={s} />
        </Match>
        <Match when={p.id === "navigation.wheel"}>
          <WheelPreview staged={s} />
        </Match>
      </Switch>
    </div>
  );
}

function ReadoutChip(p: { staged: StagedCopies }) {
  const on = () => p.staged.cursorFields.get().filter((f) => f.on);
  return (
    <div class="chip sb-cursor">
      <Show when={on().length > 0} fallback={"Nothing is shown under the pointer."}>
        <For each={on()}>{(f) => <span class="sb-cursor-field">{CURSOR_FIELDS.find((c) => c.id === f.id)?.sample}</span>}</For>
      </Show>
    </div>
  );
}

function MiniviewPreview(p: { staged: StagedCopies }) {
  const [pan, setPan] = createSignal<Pan | null>(null);
  const picture =
    (mini: boolean) =>
    (w: number): Picture => ({
      channels: DEMO_SIGNALS,
      view: pan()?.view ?? spanView(3000, 11000, w, 34),
      scroll: pan()?.scroll ?? 0,
      rowHeight: 22,
      labels: 34,
      vbar: true,
      strip: mini ? "miniview" : "scrollbar",
    });
  // Both samples share one view: a drag in either moves both.
  let handler: ReturnType<typeof previewDrag> | null = null;
  const sample = (mini: boolean) => ({
    label: mini ? "Miniview" : "Scrollbar",
    value: mini,
    height: 55 + (mini ? 40 : 34),
    draw: (ctx: CanvasRenderingContext2D, w: number, h: number, pal: Parameters<typeof drawPicture>[4]) => drawPicture(ctx, w, h, picture(mini)(w), pal),
    drag: (kind: "down" | "move" | "up", x: number, y: number, w: number, h: number) => {
      if (kind === "down") handler = previewDrag(picture(mini), setPan);
      handler?.(kind, x, y, w, h);
    },
  });
  return <SamplePicker value={p.staged.miniview.get()} height={95} onPick={p.staged.miniview.set} samples={[sample(false), sample(true)]} />;
}

function DblClickPreview(p: { staged: StagedCopies }) {
  const demo = createDemo(650);
  const mark = 16400;
  const view = (mode: string, w: number): View => {
    const across = 6000;
    const start = mark - 0.85 * across;
    const e = demo.eased();
    if (mode === "none") return { first: start, spp: across / w };
    const endSpp = mode === "zoom" ? Math.max(0.5, across / w / 5) : across / w;
    const spp = (across / w) * Math.pow(endSpp / (across / w), e);
    const endFirst = mark - (spp * w) / 2;
    return { first: start + (endFirst - start) * e, spp };
  };
  return (
    <>
      <SamplePicker
        value={p.staged.dblClickMove.get()}
        height={52}
        onPick={p.staged.dblClickMove.set}
        samples={(
          [
            ["none", "No move"],
            ["center", "Center only"],
            ["zoom", "Center and zoom"],
          ] as const
        ).map(([value, label]) => ({
          label,
          value,
          draw: (ctx, w, h, pal) => drawPicture(ctx, w, h, { channels: [CLK, DATA], view: view(value, w), rowHeight: 26, marks: [mark] }, pal),
        }))}
      />
      <DemoActions demo={demo} />
    </>
  );
}

function JumpPreview(p: { staged: StagedCopies }) {
  const demo = createDemo(1600);
  const sample = (back: boolean) => ({
    label: back ? "The view slides back to the start" : "The view stays where it was",
    value: back,
    draw: (ctx: CanvasRenderingContext2D, w: number, h: number, pal: Parameters<typeof drawPicture>[4]) => {
      const t = demo.t();
      const first = back ? 11000 * (1 - easeOut(Math.min(1, t * 3))) : 11000;
      drawPicture(
        ctx,
        w,
        h,
        { channels: [CLK, DATA], view: { first, spp: 7000 / w }, rowHeight: 26, strip: "scrollbar", marks: [0], progress: t, until: Math.max(1, t * SPAN) },
        pal,
      );
    },
  });
  return (
    <>
      <SamplePicker value={p.staged.jumpToStartOnRun.get()} height={92} onPick={p.staged.jumpToStartOnRun.set} samples={[sample(false), sample(true)]} />
      <DemoActions demo={demo} />
    </>
  );
}

function RubberPreview(p: { staged: StagedCopies }) {
  const demo = createDemo(2200);
  const [pull, setPull] = createSignal<{ free: number; resist: number } | null>(null);
  const overscroll = (resist: boolean) => {
    const hand = pull();
    if (hand) return resist ? hand.resist : hand.free;
    const t = demo.t();
    const pp = Math.min(1, t / 0.55) ** 2 * 0.75 * 4000;
    if (!resist) return freeOverscroll(pp);
    if (t <= 0.55) return resistingOverscroll(pp);
    return resistingOverscroll(0.75 * 4000) * (1 - easeOut((t - 0.55) / 0.45));
  };
  let startX = 0;
  const drag = (kind: "down" | "move" | "up", x: number, _y: number, w: number) => {
    if (kind === "down") startX = x;
    else if (kind === "move") {
      const pp = Math.max(0, ((startX - x) * 4000) / w);
      setPull({ free: freeOverscroll(pp), resist: resistingOverscroll(pp) });
    } else setPull((h) => (h ? { free: h.free, resist: 0 } : h));
  };
  const sample = (resist: boolean) => ({
    label: resist ? "Resists, then glides back onto the capture" : "Runs free to mid-screen, and stays there",
    value: resist,
    drag,
    draw: (ctx: CanvasRenderingContext2D, w: number, h: number, pal: Parameters<typeof drawPicture>[4]) => {
      const t = demo.t();
      const cursor = !pull() && t > 0 && t < 1 ? { x: w * 0.7 - (overscroll(resist) / 4000) * w, y: h / 2, pressed: t < 0.55 } : undefined;
      drawPicture(ctx, w, h, { channels: [CLK, DATA], view: { first: 16000 + overscroll(resist), spp: 4000 / w }, rowHeight: 26, cursor }, pal);
    },
  });
  return (
    <>
      <SamplePicker value={p.staged.rubberBandEnds.get()} height={52} onPick={p.staged.rubberBandEnds.set} samples={[sample(false), sample(true)]} />
      <DemoActions demo={demo} onReset={() => setPull(null)} />
    </>
  );
}

const WHEEL_NAMES: Record<WheelMod, string> = { none: "Wheel", ctrl: "Ctrl + wheel", shift: "Shift + wheel", alt: "Alt + wheel" };

function WheelPreview(p: { staged: StagedCopies }) {
  const labels = 42;
  const [view, setView] = createSignal<View | null>(null);
  const [scroll, setScroll] = createSignal(0);
  const v = (w: number) => view() ?? spanView(6000, 9000, w, labels);
  const picture = (w: number): Picture => ({
    channels: DEMO_SIGNALS,
    view: v(w),
    rowHeight: 26,
    labels,
    ruler: true,
    vbar: true,
    scroll: scroll(),
    strip: strip(),
  });
  const setPan = (pn: Pan) => {
    setView(pn.view);
    setScroll(pn.scroll);
  };
  const strip = () => (p.staged.miniview.get() ? "miniview" : "scrollbar") as "miniview" | "scrollbar";
  const rowsVisible = 54.6;
  const height = () => 16 + rowsVisible + (strip() === "miniview" ? 40 : 34);
  const maxScroll = 5 * 26 - rowsVisible;
  let drag: ReturnType<typeof previewDrag> | null = null;
  const onWheel = (e: WheelEvent, x: number, w: number) => {
    const act = wheelAction(wheelModifier(e), p.staged.wheel.get());
    const pw = w - labels;
    const cur = v(w);
    if (act === "hzoom") {
      const at = cur.first + (x - labels) * cur.spp;
      const spp = cur.spp * Math.pow(1.0018, e.deltaY);
      const next = clampView({ first: at - (x - labels) * spp, spp }, pw);
      setView(clampView({ first: at - (x - labels) * next.spp, spp: next.spp }, pw));
    } else if (act === "vscroll") setScroll((s) => Math.min(maxScroll, Math.max(0, s + (e.deltaY || e.deltaX))));
    else if (act === "hscroll") setView(clampView({ first: cur.first - (e.deltaX || e.deltaY) * cur.spp, spp: cur.spp }, pw));
  };
  const caption = () => {
    const w = p.staged.wheel.get();
    return [
      [w.hscroll, "Scroll"],
      [w.hzoom, "Zoom"],
      [w.vscroll, "Channels"],
    ] as const;
  };
  return (
    <>
      <PreviewCanvas
        height={height()}
        grab
        onWheel={onWheel}
        onPointer={(kind, x, y, w, h) => {
          if (kind === "down") drag = previewDrag(picture, setPan);
          drag?.(kind, x, y, w, h);
        }}
        draw={(ctx, w, h, pal) => drawPicture(ctx, w, h, picture(w), pal)}
      />
      <div class="preview-caption">
        <For each={caption()}>
          {([m, word]) => (
            <span>
              <b>{WHEEL_NAMES[m]}</b> {word}{" "}
            </span>
          )}
        </For>
      </div>
    </>
  );
}
