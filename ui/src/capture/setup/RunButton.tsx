// The run button above the dock's cards, the start flow with its checks, and
// the dialogs it and a refused capture show.
import { Show, createEffect, createSignal, type JSX } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import { ConfirmDialog } from "../../kit/ConfirmDialog";
import { DialogFrame } from "../../kit/DialogFrame";
import { useEscape } from "../../kit/useEscape";
import { registerAction } from "../../settings/shortcuts";
import { useScriptsShell } from "../../scripts";
import type { LibraryScript } from "../../scripts";
import { triggerEngines } from "../../viewmodel/deviceConfig";
import { allTimeConstraints } from "../../viewmodel/triggerTexts";
import { ownStartSent } from "./useCaptureSetup";
import { openTriggerEditor } from "../trigger/editorHost";
import { probeAbsentOn, startChecks, type StartProblem } from "./sections";
import { startCaptureRequest } from "./startRequest";
import { DemoCaptureDialog } from "./DemoCaptureDialog";
import { startStep, type StartFrom } from "./startFlow";

const IDLE_STATES = new Set(["done", "idle", "offline", "error"]);
export const isCapturingState = (s: string) => !IDLE_STATES.has(s);

type Pattern = { enabled: boolean; paused: boolean };
function patternOf(v: WorkspaceView): Pattern {
  const g = v.conn.generation.pattern().generator;
  return { enabled: !!g && g.enabled, paused: !!g && g.paused };
}

/** Sends the tab's settings as they stand; nothing without a connection. */
export function runCapture(v: WorkspaceView): void {
  if (!v.conn.open) return;
  const tc = v.triggerConfig[0]();
  const { type: _, ...req } = startCaptureRequest(v.deviceConfig[0](), tc, v.conn.device.capabilities(), v.probeModels[0]());
  v.capture.ownCaptureStarted = true;
  ownStartSent(v);
  v.capture.runCapture(req, tc.centerOnTrig);
}

type Step = { kind: "problem"; problem: StartProblem } | { kind: "constraints"; lines: string[] } | { kind: "demo"; scripts: LibraryScript[] } | null;

export function RunButton(props: { view: WorkspaceView; deviceState: () => string; shown?: () => boolean }) {
  const v = props.view;
  const shell = useScriptsShell();
  const [step, setStep] = createSignal<Step>(null);
  const capturing = () => isCapturingState(v.capture.captureState[0]());
  const hw = () => v.conn.deviceId.startsWith("hw:");
  const blocked = () => ["offline", "busy", "booting"].includes(props.deviceState());
  const demoScripts = () => (shell?.control.scripts() ?? []).filter((s) => s.capabilities.demo);

  /** The start flow: the first step that has something to say shows it; else the capture runs. */
  const start = (from: StartFrom = "checks") => {
    const s = startStep({
      from,
      problems: () => startChecks().map((check) => check(v)),
      stateMode: v.deviceConfig[0]().mode === "state",
      timeConstraints: allTimeConstraints(v.triggerConfig[0](), triggerEngines(v.conn.device.capabilities())),
      demoDevice: !hw(),
      decoders: v.conn.decoders.decoders().length,
      demoScripts: demoScripts().length,
    });
    if (s.kind === "run") {
      setStep(null);
      runCapture(v);
    } else setStep(s.kind === "demo" ? { kind: "demo", scripts: demoScripts() } : s);
  };

  const toggle = () => {
    if (capturing()) {
      if (patternOf(v).paused) v.conn.generation.resumePattern();
      else v.capture.stopCapture();
    } else if (!blocked()) start();
  };
  // Every open tab keeps its dock; the shortcut belongs to the one shown.
  createEffect(() => {
    if (props.shown?.() ?? true) registerAction("capture.toggle", toggle);
  });

  const label = (): { text: string; title?: string } => {
    const s = props.deviceState();
    if (s === "offline") return { text: "Device offline", title: "Device disconnected: reconnect it to capture" };
    if (s === "busy") return { text: "Device busy", title: "Device in use by another tab: stop it to capture here" };
    if (s === "booting") return { text: "Device booting", title: "Device still starting up: it can capture once it is ready" };
    if (hw() && patternOf(v).enabled) return { text: "▶ Start pattern generation", title: "Load the pattern into the device, generate it and capture" };
    return { text: "▶ Start capture" };
  };

  return (
    <div class="run-area">
      <Show
        when={capturing()}
        fallback={
          <button class="ok-btn run-btn" disabled={blocked() || !v.conn.connected()} title={label().title} onClick={() => start()}>
            {label().text}
          </button>
        }
      >
        <Show
          when={patternOf(v).paused}
          fallback={
            <button class="ghost-btn danger run-btn stop" onClick={() => v.capture.stopCapture()}>
              <span class="stop-icon" aria-hidden="true" /> Stop
            </button>
          }
        >
          <button
            class="ok-btn run-btn"
            title="The pattern paused itself (builder_add_pause), resume it to play the rest"
            onClick={() => v.conn.generation.resumePattern()}
          >
            ▶ Resume generation
          </button>
        </Show>
      </Show>
      <StepDialogs view={v} step={step()} onClose={() => setStep(null)} onGoOn={(from) => start(from)} />
      <RefusalDialog view={v} />
    </div>
  );
}

function StepDialogs(props: { view: WorkspaceView; step: Step; onClose: () => void; onGoOn: (from: StartFrom) => void }): JSX.Element {
  return (
    <Show when={props.step} keyed>
      {(s) =>
        s.kind === "problem" ? (
          <CannotStart text={s.problem.text} action={s.problem.action} onClose={props.onClose} />
        ) : s.kind === "constraints" ? (
          <ConfirmDialog
            title="Time constraints ignored"
            message={
              <div class="pre-lines">
                {"This capture samples on the external clock, so the trigger's time constraints are ignored:"}
                {"\n\n"}
                {s.lines.join("\n")}
              </div>
            }
            confirmLabel="Start capture"
            cancelLabel="Cancel"
            destructive={false}
            defaultConfirm
            onConfirm={() => props.onGoOn("constraints")}
            onCancel={props.onClose}
          />
        ) : (
          <DemoCaptureDialog view={props.view} scripts={s.scripts} onClose={props.onClose} onStart={() => props.onGoOn("demo")} />
        )
      }
    </Show>
  );
}

function CannotStart(props: { text: string; action?: { label: string; run: () => void }; onClose: () => void }) {
  useEscape(() => props.onClose());
  return (
    <DialogFrame
      title="Cannot start the capture"
      onClose={props.onClose}
      narrow
      dialogClass="cannot-start"
      foot={
        <>
          <Show when={props.action}>
            {(a) => (
              <button
                class="ghost-btn"
                onClick={() => {
                  props.onClose();
                  a().run();
                }}
              >
                {a().label}
              </button>
            )}
          </Show>
          <button class="ok-btn" onClick={props.onClose}>
            OK
          </button>
        </>
      }
    >
      <div class="pre-lines">{props.text}</div>
    </DialogFrame>
  );
}

/** A capture the server refused: its reason, and the way to the trigger when the trigger is the cause. */
function RefusalDialog(props: { view: WorkspaceView }) {
  const v = props.view;
  const refusal = () => v.capture.captureRefusal[0]();
  const close = () => v.capture.captureRefusal[1](null);
  return (
    <Show when={refusal()} keyed>
      {(r) => (
        <CannotStart
          text={r.reason}
          onClose={close}
          action={r.subject === "trigger" ? { label: "Show the trigger", run: () => openTriggerEditor(v, refusedEngine(v)) } : undefined}
        />
      )}
    </Show>
  );
}

/** Trigger B when only B watches a channel behind an absent probe; else A. */
function refusedEngine(v: WorkspaceView): "A" | "B" {
  const tc = v.triggerConfig[0]();
  const watches = (d: typeof tc.trigA) => (d.kind === "edge" || d.kind === "pulse" ? [d.channel] : d.kind === "logic" ? d.channels : []);
  const absent = (chs: number[]) => chs.some((c) => probeMissing(v, c));
  return !absent(watches(tc.trigA)) && absent(watches(tc.trigB)) ? "B" : "A";
}

const probeMissing = (v: WorkspaceView, c: number) => probeAbsentOn(v, c) !== null;
