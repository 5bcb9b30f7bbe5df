// What the other features use of waveform/.
export { PASS_PX } from "./rowDrag";
export { RowGlide } from "./rowGlide";
