// What the other features use of views/.
export { MeasureKindsDialog } from "./MeasureKindsDialog";
export { CUSTOM_INITIAL } from "./measureKinds";
export { viewOps } from "./viewLinkOps";
