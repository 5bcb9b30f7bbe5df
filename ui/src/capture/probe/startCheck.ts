// The probe check of the start flow: a probe the page does not know, or one
// that differs from the port's configured model, keeps the capture from starting.
import { probeModel } from "./probeModels";

export type ProbeProblem = { port: number; text: string; configure: boolean };

export const unknownProbeText = (port: string) =>
  `${port} carries a probe this version of Quarvel does not know. Update Quarvel to use it, or unplug that probe.`;

export function probeStartProblem(portNames: string[], detected: (string | null)[] | null, configured: Record<string, string>): ProbeProblem | null {
  if (!detected) return null;
  for (let p = 0; p < portNames.length; p++) {
    const det = detected[p];
    if (!det) continue;
    if (!probeModel(det)) return { port: p, text: unknownProbeText(portNames[p]), configure: false };
    const conf = configured[String(p)];
    if (conf && conf !== det)
      return {
        port: p,
        text: `${portNames[p]} is configured as a ${conf}, but it carries a ${det}. Configure it for the probe that is plugged in, or plug in a ${conf}.`,
        configure: true,
      };
  }
  return null;
}
