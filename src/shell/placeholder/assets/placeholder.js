// Placeholder page: shows that the bridge works until the real interface is
// embedded. Everything goes through window.__LODRA_IPC__, as the real page will.
const ipc = window.__LODRA_IPC__;
const text = (id, value) => {
  document.getElementById(id).textContent = value;
};

let received = 0;
if (ipc) {
  for (const event of ["dataset:switched", "recurring:applied", "recurring-income:applied"]) {
    ipc.listen(event, () => text("events", String(++received))).catch(() => {});
  }
  ipc
    .invoke("plugin:app|version", {})
    .then((version) => {
      text("version", "v" + version);
      text("bridge", "connected");
    })
    .catch((error) => text("bridge", "error: " + JSON.stringify(error)));
} else {
  text("bridge", "not available");
}
