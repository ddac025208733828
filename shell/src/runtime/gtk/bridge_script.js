// The page's way to the shell: window.__PAGEWREN__. Evaluated as a function
// expression; the runtime calls it with the window's label.
(function (label) {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__PAGEWREN__')) return;

  // Taken now, before any page script can replace them.
  const fetchFn = window.fetch.bind(window);
  const parseJson = JSON.parse;
  const stringify = JSON.stringify;
  const listeners = new Map(); // event name -> Map(handler id -> handler)
  let nextHandlerId = 1;

  async function readJson(response) {
    const text = await response.text();
    return text === '' ? null : parseJson(text);
  }

  async function invoke(command, args, options) {
    const headers = Object.assign({}, options && options.headers);
    let body;
    if (args instanceof Uint8Array) {
      headers['Content-Type'] = 'application/octet-stream';
      body = args;
    } else {
      headers['Content-Type'] = 'application/json';
      body = stringify(args === undefined ? {} : args);
    }
    const response = await fetchFn('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST',
      headers,
      body,
    });
    if (!response.ok) throw await readJson(response);
    const type = response.headers.get('Content-Type') || '';
    if (type.startsWith('application/octet-stream')) {
      return new Uint8Array(await response.arrayBuffer());
    }
    return readJson(response);
  }

  async function listen(event, handler) {
    const id = nextHandlerId++;
    await invoke('plugin:event|listen', { event, handler: id });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return async function unlisten() {
      const handlers = listeners.get(event);
      if (handlers) handlers.delete(id);
      await invoke('plugin:event|unlisten', { event, eventId: id });
    };
  }

  function dispatch(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of Array.from(handlers.values())) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, '__PAGEWREN_DISPATCH__', {
    value: dispatch,
    enumerable: false,
    writable: false,
    configurable: false,
  });
  Object.defineProperty(window, '__PAGEWREN__', {
    value: Object.freeze({
      invoke,
      listen,
      window: Object.freeze({
        label,
        async setTitle(title) {
          await invoke('plugin:window|set_title', { title: String(title) });
        },
      }),
    }),
    enumerable: true,
    writable: false,
    configurable: false,
  });
})
