// Helpers of emscripten's JavaScript library that SDL's own page glue calls without naming them
// as its dependencies (its audio resumes the context on the first touch, and calls back into
// the program): the backend calls chidon_keep_sdl_helpers() so that they are linked in.
mergeInto(LibraryManager.library, {
  chidon_keep_sdl_helpers__deps: ['$autoResumeAudioContext', '$dynCall'],
  chidon_keep_sdl_helpers: function() {},
});
