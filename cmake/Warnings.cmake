# Warnings for every target of ours, errors when TQ70_WERROR is on, sanitizers when asked.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(TQ70_WERROR)
  add_compile_options(-Werror)
endif()
if(TQ70_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
