"""scripts/mutate's parts: lexer, generator, equivalents list, worker pool."""
