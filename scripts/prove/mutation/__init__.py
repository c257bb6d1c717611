"""scripts/prove/mutate's parts: lexer, generator, equivalents list, worker pool."""
