// alert, confirm and print become calls of commands that the shell refuses,
// so they show nothing.
(function () {
  'use strict';
  const fetchFn = window.fetch.bind(window);
  function call(command, args) {
    fetchFn('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    }).catch(function () {});
  }
  window.alert = function (message) {
    call('plugin:dialog|message', { message: String(message), kind: 'info' });
  };
  window.confirm = function (message) {
    call('plugin:dialog|message', { message: String(message), kind: 'confirm' });
    return false;
  };
  window.print = function () {
    call('plugin:webview|print', {});
  };
})();
