// What the other features use of update/.
export { availableUpdate, updateChecked } from "./UpdateArea";
