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
  const HeadersCtor = window.Headers;
  const PromiseCtor = window.Promise;
  const arrayFrom = Array.from;
  const StringCtor = String;
  const encodeComponent = encodeURIComponent;
  const callOf = Function.prototype.call.bind(Function.prototype.call);
  const toWellFormed = String.prototype.toWellFormed;
  // The shell's web-process extension puts its entry point here for this
  // page only; taken out of reach of page scripts.
  const fastInvoke = window.__PAGEWREN_FAST__;
  if (fastInvoke !== undefined) delete window.__PAGEWREN_FAST__;
  let nextHandlerId = 1;
  // Calls handed to a lane; the shell counts those that reached it.
  let callsSent = 0;

  async function readJson(response) {
    const text = await response.text();
    return text === '' ? null : parseJson(text);
  }

  // The name as the shell sees it on either lane: a lone surrogate, which
  // has no UTF-8 form, becomes U+FFFD.
  function commandName(command) {
    return callOf(toWellFormed, StringCtor(command));
  }

  async function invoke(command, args, options) {
    const name = commandName(command);
    const headers = Object.assign({}, options && options.headers);
    headers['X-Pagewren-Call'] = '1';
    let body;
    if (args instanceof Uint8Array) {
      headers['Content-Type'] = 'application/octet-stream';
      body = args;
    } else {
      headers['Content-Type'] = 'application/json';
      body = stringify(args === undefined ? {} : args);
    }
    if (typeof fastInvoke === 'function') return invokeFast(name, headers, body);
    const checked = new HeadersCtor(headers);
    callsSent += 1;
    const response = await fetchFn('ipc://localhost/' + encodeComponent(name), {
      method: 'POST',
      headers: checked,
      body,
    });
    if (!response.ok) throw await readJson(response);
    const type = response.headers.get('Content-Type') || '';
    if (type.startsWith('application/octet-stream')) {
      return new Uint8Array(await response.arrayBuffer());
    }
    return readJson(response);
  }

  // The same call over the extension: headers pass through a Headers
  // object, so they are checked and named as fetch would send them.
  function invokeFast(command, headers, body) {
    const pairs = stringify(arrayFrom(new HeadersCtor(headers)));
    callsSent += 1;
    return new PromiseCtor((resolve, reject) => {
      fastInvoke(command, pairs, body, (status, type, payload) => {
        if (status === 0) return reject(new TypeError(payload));
        let value = payload;
        if (!String(type).startsWith('application/octet-stream')) {
          try {
            value = payload === '' ? null : parseJson(payload);
          } catch (error) {
            return reject(error);
          }
        }
        if (status >= 200 && status < 300) resolve(value);
        else reject(value);
      });
    });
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

  Object.defineProperty(window, '__PAGEWREN_CALLS__', {
    value: function () {
      return callsSent;
    },
    enumerable: false,
    writable: false,
    configurable: false,
  });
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
      // Calls with named arguments reach the shell in the order they are
      // made over the extension (one message channel, served as they
      // arrive); over the scheme separate requests can overtake each other.
      ordered: typeof fastInvoke === 'function',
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
