// Bridge between page scripts and the native program. Runs before the page's own scripts in
// every new document, and once more in each new main-frame context.
(function () {
	window.__GV = window.__GV || {};
	// One map per document: the script runs twice in the main frame (at document start and again
	// when the program sees the new context), and a page script may call in between. With a map
	// per run, the second run would orphan that call and its promise would never settle.
	var pendingKey = Symbol.for('gridscope.bridge.pending');
	var pending = window[pendingKey] instanceof Map ? window[pendingKey] : new Map();
	Object.defineProperty(window, pendingKey, { value: pending, configurable: true });

	window.__external_resolve = function (id, ok, payload) {
		var entry = pending.get(id);
		if (!entry) return;
		pending.delete(id);
		if (ok) entry.resolve(payload); else entry.reject(payload);
	};

	function callNative(method, params) {
		var id = Math.random().toString(36).slice(2);
		var message = JSON.stringify({ id: id, method: method, params: params || {} });
		return new Promise(function (resolve, reject) {
			pending.set(id, { resolve: resolve, reject: reject });
			if (typeof window.nativeHost === 'function') {
				window.nativeHost(message);
			} else {
				pending.delete(id);
				console.log('NATIVE:' + message);
				reject({ error: 'nativeHost not available', method: method, id: id });
			}
		});
	}

	function text(value) { return String(value || ''); }

	window.excmd = window.excmd || {};
	window.excmd.stepDone = function () { return callNative('StepDone', {}); };
	window.excmd.stepFail = function (err) { return callNative('StepFail', { error: text(err) }); };

	window.external = {
		SetGlobalVar: function (name, value) {
			var key = String(name);
			var v = String(value == null ? '' : value);
			window.__GV[key] = v;
			return callNative('SetGlobalVar', { key: key, value: v });
		},
		GetGlobalVar: function (name) { return callNative('GetGlobalVar', { key: String(name) }); },
		GetGlobalVarSync: function (name) {
			var v = window.__GV[name];
			return typeof v === 'string' ? v : '';
		},
		ExecuteNative: function (name) { return callNative('ExecuteNative', { key: String(name) }); },
		execScript: function (name) { return callNative('execScript', { key: String(name) }); },
		SaveToPDF: function (path) { return callNative('SaveToPDF', { path: text(path) }); },
		SaveToPNG: function (path) { return callNative('SaveToPNG', { path: text(path) }); },
		RunProgram: function (exe, arg) { return callNative('RunProgram', { exe: text(exe), args: text(arg) }); },
		DownloadFile: function (url, path) { return callNative('DownloadFile', { url: text(url), path: text(path) }); },
		Quit: function () { return callNative('Quit', {}); },
		ShowDevTools: function () { return callNative('ShowDevTools', {}); },
		GetPDFText: function () { return callNative('GetPDFText', {}); },
		SavePDFText: function (path) { return callNative('SavePDFText', { path: text(path) }); },
		OpenPDF: function (path) { return callNative('OpenPDF', { path: text(path) }); },
		OpenPDF2: function (path1, path2) { return callNative('OpenPDF2', { path1: text(path1), path2: text(path2) }); },
		PDFtoText: function (path1, path2) { return callNative('PDFtoText', { path1: text(path1), path2: text(path2) }); },
		CDP: function (method, params, sessionId) {
			return callNative('CDP', { cdpMethod: text(method), cdpParams: params || {}, sessionId: text(sessionId) });
		},
		GetLocation: function () { return Promise.resolve(location.href); }
	};

	console.log('CDP external bridge installed (all methods wired)');
})();
