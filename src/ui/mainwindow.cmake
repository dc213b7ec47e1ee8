# The main window and its cut-buffer window; they wire the STARS client, the
# schedule and the executor together.
target_sources(pravix_ui PRIVATE
    body.h body.cpp body.ui
    layoutframe.h layoutframe.cpp layoutframe.ui
)
target_link_libraries(pravix_ui PUBLIC pravix_stars pravix_exec pravix_record pravix_history)
