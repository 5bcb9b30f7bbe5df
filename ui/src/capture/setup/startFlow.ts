// The start flow's order: the first step with something to say stops it.
import type { StartProblem } from "./sections";

export type StartFrom = "checks" | "constraints" | "demo";

export type StartStep = { kind: "problem"; problem: StartProblem } | { kind: "constraints"; lines: string[] } | { kind: "demo" } | { kind: "run" };

export type StartInput = {
  /** Where the flow resumes: after the user confirmed the constraints, or chose in the demo dialog. */
  from: StartFrom;
  problems: () => (StartProblem | null)[];
  stateMode: boolean;
  timeConstraints: string[];
  demoDevice: boolean;
  decoders: number;
  demoScripts: number;
};

export function startStep(i: StartInput): StartStep {
  if (i.from === "checks") {
    const p = i.problems().find((x) => x !== null);
    if (p) return { kind: "problem", problem: p };
    if (i.stateMode && i.timeConstraints.length > 0) return { kind: "constraints", lines: i.timeConstraints };
  }
  if (i.from !== "demo" && i.demoDevice && i.decoders === 0 && i.demoScripts > 0) return { kind: "demo" };
  return { kind: "run" };
}
