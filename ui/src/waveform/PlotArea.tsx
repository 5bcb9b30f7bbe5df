// The plot: trace and overlay canvases, the edge arrow, the vertical scroll
// bar, the waiting notice and the zoom tools.
import { Show } from "solid-js";
import { RULER_H } from "./overlayMetrics";
import { ARROW_SIZE } from "./edgeArrows";
import { CaptureInfo } from "./CaptureInfo";
import { formatTimePair } from "../format/quantity";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import type { WaveModel } from "./waveModel";
import type { createPlotPointer } from "./plotPointer";

function waitingText(v: WorkspaceView): string | null {
  const s = v.capture.captureState[0]();
  const hasData = v.capture.lastSample[0]() > 0;
  if (s === "sampling") return !hasData || v.capture.collectingSamples[0]() ? "Triggered, collecting samples…" : null;
  const pf = v.capture.pretrigFill[0]();
  if (s === "pretrigger" && pf) return "Pretrigger buffering " + formatTimePair(pf.elapsed, pf.total);
  if (s === "purging") return "Flushing previous capture…";
  if (s === "preparing") return "Preparing device…";
  if (s === "recovering") return "Recovering USB connection" + (v.capture.stateDetail[0]() ? " " + v.capture.stateDetail[0]() : "");
  if (s === "configuring") return "Configuring device…";
  if (s === "pretrigger") return "Pretrigger buffering";
  if (s === "waiting_trigger" && !hasData) return "Waiting for trigger…";
  return null;
}

function VScroll(props: { m: WaveModel }) {
  const m = props.m;
  const v = m.v;
  const thumbPct = () => Math.max(10, (m.plotH() / m.contentH()) * 100);
  return (
    <div
      class="wf-vscroll"
      style={{ top: "36px", bottom: `${m.stripH() + 2}px` }}
      onPointerDown={(e) => {
        e.stopPropagation();
        const track = e.currentTarget.getBoundingClientRect();
        const thumbH = Math.max(0.1, m.plotH() / m.contentH()) * track.height;
        const thumbTop = m.maxScroll() ? (v.scrollTop[0]() / m.maxScroll()) * (track.height - thumbH) : 0;
        const y = e.clientY - track.top;
        const grabAt = y >= thumbTop && y <= thumbTop + thumbH ? y - thumbTop : thumbH / 2;
        const span = Math.max(1, track.height - Math.max(24, thumbH));
        const moveTo = (cy: number) => v.scrollTop[1](Math.min(m.maxScroll(), Math.max(0, ((cy - track.top - grabAt) / span) * m.maxScroll())));
        moveTo(e.clientY);
        const el = e.currentTarget;
        el.setPointerCapture(e.pointerId);
        const mv = (ev: PointerEvent) => moveTo(ev.clientY);
        const done = () => {
          el.removeEventListener("pointermove", mv);
          el.removeEventListener("pointerup", done);
        };
        el.addEventListener("pointermove", mv);
        el.addEventListener("pointerup", done);
      }}
    >
      <div
        class="wf-vthumb"
        style={{
          height: `${thumbPct()}%`,
          top: `${m.maxScroll() ? (v.scrollTop[0]() / m.maxScroll()) * (100 - thumbPct()) : 0}%`,
        }}
      />
    </div>
  );
}

export function PlotArea(props: { m: WaveModel; pointer: ReturnType<typeof createPlotPointer> }) {
  const m = props.m;
  const v = m.v;
  const p = props.pointer;
  return (
    <div
      class="wf-plot"
      ref={(el) => (m.el.plot = el)}
      onPointerDown={p.down}
      onPointerMove={p.move}
      onPointerUp={p.up}
      onPointerCancel={p.up}
      onPointerLeave={p.leave}
      onWheel={p.wheel}
      onContextMenu={(e) => m.openMenu(e, m.rowAt(e.clientY), true)}
    >
      <canvas class="wf-traces" ref={(el) => (m.el.traces = el)} style={{ top: `${RULER_H}px`, width: `${m.size().w}px`, height: `${m.plotH()}px` }} />
      <canvas class="wf-overlay" ref={(el) => (m.el.overlay = el)} style={{ top: "0px", width: `${m.size().w}px`, height: `${m.size().h}px` }} />
      <CaptureInfo view={v} plotW={m.size().w} plotH={m.size().h} />
      <Show when={p.arrow()}>
        {(a) => (
          <button
            class="edge-arrow"
            classList={{ prev: a().dir < 0, next: a().dir > 0 }}
            style={{ top: `${a().y - ARROW_SIZE / 2}px` }}
            title={a().dir < 0 ? "Go to the previous transition" : "Go to the next transition"}
            onClick={() => v.edges.edgeStep(a().dir, v.viewport.viewWidth, true, a().channel)}
          >
            {a().dir < 0 ? "‹" : "›"}
          </button>
        )}
      </Show>
      <Show when={m.contentH() > m.plotH()}>
        <VScroll m={m} />
      </Show>
      <Show when={m.glError()}>
        <div class="wf-nogl">{"WebGL2 unavailable: " + m.glError()}</div>
      </Show>
      <Show when={waitingText(v)}>
        <div class="wf-waiting">
          <span class="wf-spinner" />
          {waitingText(v)}
        </div>
      </Show>
      <div class="wf-tools bottom-left" style={{ bottom: `${m.stripH() + 4}px` }}>
        <button class="icon-btn" title="Zoom in" disabled={!v.viewport.canZoomIn()} onClick={() => v.viewport.zoomCentre(0.5, v.viewport.viewWidth)}>
          +
        </button>
        <button
          class="icon-btn"
          classList={{ active: m.zoomSel() !== null }}
          title="Zoom on a selection (2 clicks, Esc to cancel)"
          disabled={!v.capture.hasData()}
          onClick={() => {
            m.setZoomSel(m.zoomSel() ? null : { start: null });
            m.schedule();
          }}
        >
          ⬚
        </button>
        <button class="icon-btn" title="Show the entire acquisition" disabled={!v.capture.hasData()} onClick={() => v.viewport.fitAll(v.viewport.viewWidth)}>
          ↔
        </button>
        <button
          class="icon-btn"
          title="Zoom out"
          disabled={!v.viewport.canZoomOut(v.viewport.viewWidth)}
          onClick={() => v.viewport.zoomCentre(2, v.viewport.viewWidth)}
        >
          −
        </button>
      </div>
      <div class="wf-tools bottom-right" style={{ bottom: `${m.stripH() + 4}px` }}>
        <button
          class="icon-btn"
          classList={{ active: v.viewport.followLive[0]() }}
          title="Follow the most recent data (live mode)"
          onClick={() => v.viewport.toggleFollowLive(v.viewport.viewWidth)}
        >
          ⇥
        </button>
      </div>
    </div>
  );
}
