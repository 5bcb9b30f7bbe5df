// The Appearance and Navigation sections.
import { For, createSignal } from "solid-js";
import { Check, Choice, Title } from "./controls";
import type { SectionContext } from "./context";
import { THEMES } from "../theme/themes";
import { CURSOR_FIELDS, moveCursorField, toggleCursorField, type WheelMod } from "../settings/settings";

const HOVER = [
  ["off", "Off"],
  ["hovered", "Hovered interval"],
  ["next", "Hovered interval + next"],
  ["both", "Hovered interval + both neighbours"],
] as const;

export function AppearanceSection(p: { ctx: SectionContext }) {
  const s = p.ctx.s;
  const themes = THEMES.map((t) => [t.id, t.label] as const);
  return (
    <>
      <Title>Theme</Title>
      <Choice id="appearance.theme" label="Colours" value={s.theme.get()} options={themes} onChange={s.theme.set} help={p.ctx.help("appearance.theme")} />
      <Title>Waveform</Title>
      <Check id="appearance.printer" label="Printer friendly: draw the waveform on white" checked={s.printerFriendly.get()} onChange={s.printerFriendly.set} />
      <Check
        id="appearance.filled"
        label="Filled display: tint the area under high levels"
        checked={s.filledWaveform.get()}
        onChange={s.filledWaveform.set}
        help={p.ctx.help("appearance.filled")}
      />
      <Choice
        id="appearance.hover"
        label="Edge-to-edge durations on hover"
        value={s.hoverDurations.get() as "off"}
        options={HOVER}
        onChange={s.hoverDurations.set}
        help={p.ctx.help("appearance.hover")}
      />
      <Title>Cursor readout</Title>
      <CursorFields ctx={p.ctx} />
    </>
  );
}

function CursorFields(p: { ctx: SectionContext }) {
  const s = p.ctx.s;
  const [dragging, setDragging] = createSignal<string | null>(null);
  const info = (id: string) => CURSOR_FIELDS.find((f) => f.id === id)!;
  const press = (e: PointerEvent, id: string) => {
    if (e.button !== 0 || (e.target as HTMLElement).tagName === "INPUT") return;
    const y0 = e.clientY;
    const move = (m: PointerEvent) => {
      if (!dragging() && Math.abs(m.clientY - y0) <= 5) return;
      setDragging(id);
      const under = document.elementFromPoint(m.clientX, m.clientY)?.closest("[data-field]") as HTMLElement | null;
      if (!under) return;
      const list = s.cursorFields.get();
      const from = list.findIndex((f) => f.id === id);
      const to = list.findIndex((f) => f.id === under.dataset.field);
      if (to >= 0 && from !== to) s.cursorFields.set(moveCursorField(list, from, to));
    };
    const up = () => {
      setDragging(null);
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return (
    <div class="set-row" data-set="appearance.cursorReadout">
      <div class="field-label">What the status bar shows under the pointer {p.ctx.help("appearance.cursorReadout")}</div>
      <For each={s.cursorFields.get()}>
        {(f) => (
          <div class="cursor-field" classList={{ dragging: dragging() === f.id }} data-field={f.id} onPointerDown={(e) => press(e, f.id)}>
            <span class="cursor-grip" title="Drag to reorder">
              ⠿
            </span>
            <label>
              <input type="checkbox" checked={f.on} onChange={() => s.cursorFields.set(toggleCursorField(s.cursorFields.get(), f.id))} />
              {info(f.id).label}
            </label>
            <span class="cursor-sample">{info(f.id).sample}</span>
          </div>
        )}
      </For>
    </div>
  );
}

const WHEEL = [
  ["none", "Wheel"],
  ["ctrl", "Ctrl + wheel"],
  ["shift", "Shift + wheel"],
  ["alt", "Alt + wheel"],
] as const;

export function NavigationSection(p: { ctx: SectionContext }) {
  const s = p.ctx.s;
  const wheelRow = (key: "hscroll" | "hzoom" | "vscroll", id: string, label: string) => (
    <Choice<WheelMod> id={id} label={label} value={s.wheel.get()[key]} options={WHEEL} onChange={(v) => s.wheel.set({ ...s.wheel.get(), [key]: v })} />
  );
  return (
    <>
      <div data-set="navigation.wheel">
        <Title>Mouse wheel {p.ctx.help("navigation.wheel")}</Title>
        {wheelRow("hscroll", "navigation.wheel.hscroll", "Horizontal scroll")}
        {wheelRow("hzoom", "navigation.wheel.hzoom", "Horizontal zoom")}
        {wheelRow("vscroll", "navigation.wheel.vscroll", "Vertical scroll")}
      </div>
      <Title>Views to waveform</Title>
      <Choice
        id="navigation.dblclick"
        label="Double-click on an item"
        value={s.dblClickMove.get() as "none"}
        options={[
          ["none", "No move"],
          ["center", "Center only"],
          ["zoom", "Center and zoom"],
        ]}
        onChange={s.dblClickMove.set}
        help={p.ctx.help("navigation.dblclick")}
      />
      <Title>Waveform</Title>
      <Check
        id="navigation.miniview"
        label="Show the acquisition miniview instead of the scrollbar"
        checked={s.miniview.get()}
        onChange={s.miniview.set}
        help={p.ctx.help("navigation.miniview")}
      />
      <Check
        id="navigation.jump"
        label="Jump to the beginning at start"
        checked={s.jumpToStartOnRun.get()}
        onChange={s.jumpToStartOnRun.set}
        help={p.ctx.help("navigation.jump")}
      />
      <Choice
        id="navigation.rowdrag"
        label="Moving a channel up or down"
        value={s.rowDragMotion.get() as "glide"}
        options={[
          ["glide", "Follows the pointer"],
          ["snap", "Snaps into place"],
        ]}
        onChange={s.rowDragMotion.set}
        help={p.ctx.help("navigation.rowdrag")}
      />
      <Check
        id="navigation.rubber"
        label="Rubber band at capture ends"
        checked={s.rubberBandEnds.get()}
        onChange={s.rubberBandEnds.set}
        help={p.ctx.help("navigation.rubber")}
      />
    </>
  );
}
