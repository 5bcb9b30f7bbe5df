// A demo animation: plays by itself 450 ms after it is shown, asking for frames only while it runs.
import { createSignal, onCleanup } from "solid-js";
import { easeOut } from "./demoSignals";

export function createDemo(duration: number) {
  const [t, setT] = createSignal(0);
  const [played, setPlayed] = createSignal(false);
  let frame = 0;
  let start = 0;
  const tick = (now: number) => {
    if (!start) start = now;
    const v = Math.min(1, (now - start) / duration);
    setT(v);
    if (v < 1) frame = requestAnimationFrame(tick);
    else setPlayed(true);
  };
  const play = () => {
    cancelAnimationFrame(frame);
    start = 0;
    setT(0);
    frame = requestAnimationFrame(tick);
  };
  const reset = () => {
    cancelAnimationFrame(frame);
    clearTimeout(auto);
    setT(0);
    setPlayed(false);
  };
  const auto = setTimeout(play, 450);
  onCleanup(() => {
    clearTimeout(auto);
    cancelAnimationFrame(frame);
  });
  return { t, eased: () => easeOut(t()), played, play, reset };
}
export type Demo = ReturnType<typeof createDemo>;
