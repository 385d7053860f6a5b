# The batch scripts of scripts/batch/ on a folder of three small movies: GNU
# parallel on this machine (also through its --sshlogin list, as ":"), and one
# Slurm array task run by hand.
if(TARGET vq)
  add_test(NAME Batch.ParallelConvertsAFolderAndRedoesOnlyTheFailedJob
           COMMAND bash ${VQ_TEST_DIR}/batch_test.sh $<TARGET_FILE:vq> ${PROJECT_SOURCE_DIR}/scripts/batch)
  set_tests_properties(Batch.ParallelConvertsAFolderAndRedoesOnlyTheFailedJob PROPERTIES
                       SKIP_RETURN_CODE 77 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
