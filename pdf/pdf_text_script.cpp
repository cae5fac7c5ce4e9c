#include "pdf/pdf_text_script.h"

namespace gs {

// Two things the viewer does not promise, seen on Chromium's viewer headless and windowed:
// - its frame target is listed about a second before pdf-viewer has a controller, so the script
//   first waits a while for the viewer, its controller and its plugin;
// - a selectAll() made before the document has loaded selects nothing and stays so, so an empty
//   reading selects all again.
// toWellFormed() replaces lone surrogates, which would make the reply unreadable JSON.
const std::string& PdfTextScript() {
    static const std::string script = R"JS((async () => {
  const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
  let viewer = null, controller = null, plugin = null;
  for (let look = 0; look < 25; look++) {
    viewer = document.querySelector('pdf-viewer');
    controller = viewer ? viewer.currentController : null;
    plugin = viewer && viewer.shadowRoot ? viewer.shadowRoot.querySelector('#plugin') : null;
    if (viewer && controller && plugin) break;
    await sleep(300);
  }
  if (!viewer) return { ok: false, error: 'pdf-viewer not found' };
  if (!controller) return { ok: false, error: 'currentController not found' };
  if (!plugin) return { ok: false, error: 'plugin not found' };
  try { viewer.focus(); } catch (e) {}
  try { plugin.focus(); } catch (e) {}
  try { controller.selectAll(); } catch (e) { return { ok: false, error: 'selectAll failed: ' + String(e) }; }
  let bestText = '', lastLen = -1, stableCount = 0, replyType = '', messageId = '';
  for (let attempt = 0; attempt < 15; attempt++) {
    try {
      const reply = await controller.getSelectedText();
      let text = reply && reply.selectedText ? String(reply.selectedText) : '';
      if (text.toWellFormed) text = text.toWellFormed();
      if (text.length > bestText.length) bestText = text;
      if (reply && reply.type) replyType = String(reply.type);
      if (reply && reply.messageId !== null && reply.messageId !== undefined) messageId = String(reply.messageId);
      if (text) {
        stableCount = text.length === lastLen ? stableCount + 1 : 0;
        lastLen = text.length;
        if (stableCount >= 1) break;
      } else {
        controller.selectAll();
      }
    } catch (e) {}
    await sleep(300);
  }
  return { ok: bestText.length > 0, textLen: bestText.length, text: bestText, replyType: replyType, messageId: messageId };
})())JS";
    return script;
}

}  // namespace gs
